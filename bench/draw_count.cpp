// pellarune-bench-count: instruction counts of the same passes as pellarune-bench-draw,
// for running under `valgrind --tool=callgrind --instr-atstart=no`. Each measured stretch
// is dumped on its own (callgrind.out.<pid>.<n>, named by the stretch); this program
// prints the passes and dots of each stretch so that the counts can be divided.
#include "../render/frame.h"
#include "../shell/entry.h"
#include "../shell/monitor_windows.h"
#include "draw_session.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename Pass> void stretch(const char* name, int passes, Pass pass)
{
    const uint64_t before = dot_draws();
    CALLGRIND_ZERO_STATS;
    for (int k = 0; k < passes; ++k)
        pass();
    CALLGRIND_DUMP_STATS_AT(name);
    std::printf("%s passes %d dots %llu\n", name, passes, static_cast<unsigned long long>(dot_draws() - before));
}

} // namespace

int main(int argc, char** argv)
{
    const int frame_passes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int background_passes = argc > 2 ? std::atoi(argv[2]) : 3;
    return run_with_saver_started([=] {
        const int32_t n = monitor_table[0].half_columns;
        // Every kind of pass once uninstrumented, so the rasterizer has compiled what it
        // needs before counting starts; then the frame reference matches the saver's dots.
        saver_background_pass();
        reference_background_pass(n);
        saver_frame_pass();
        uint64_t before = dot_draws();
        for (int k = 0; k < frame_passes; ++k)
            saver_frame_pass();
        const uint64_t frame_dots = (dot_draws() - before + frame_passes / 2) / frame_passes;
        reference_dots_pass(frame_dots, NOISE_DOT_COUNT);
        saver_burst_frame_pass();
        before = dot_draws();
        for (int k = 0; k < frame_passes; ++k)
            saver_burst_frame_pass();
        const uint64_t burst_dots = (dot_draws() - before + frame_passes / 2) / frame_passes;
        saver_frame_pass(); // back in the ordinary regime for the first counted stretch

        CALLGRIND_START_INSTRUMENTATION;
        stretch("saver-background", background_passes, saver_background_pass);
        stretch("reference-background", background_passes, [=] { reference_background_pass(n); });
        saver_frame_pass();
        stretch("saver-frame", frame_passes, saver_frame_pass);
        stretch("reference-frame", frame_passes, [=] { reference_dots_pass(frame_dots, NOISE_DOT_COUNT); });
        saver_burst_frame_pass();
        stretch("saver-burst-frame", frame_passes, saver_burst_frame_pass);
        stretch("reference-burst-frame", frame_passes, [=] { reference_dots_pass(burst_dots, BURST_DOT_COUNT); });
        CALLGRIND_STOP_INSTRUMENTATION;
    });
}
