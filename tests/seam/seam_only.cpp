// Nothing but the seam header, compiled for Windows in front of sdk_headers/: the header order
// the Windows SDK accepts, checked with the compilers this machine has.
#include "win32.h"
