// The conformance checks' program where the platform has a registry: the stand-in's build
// and the MinGW-w64 one for Wine and Windows run every section.
#include "conformance.h"

#include <cstdio>

int main()
{
    // Unbuffered, so what was printed survives a crash in a later section.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    conformance::registry();
    conformance::monitors();
    conformance::cursor();
    conformance::window_messages();
    return conformance::report();
}
