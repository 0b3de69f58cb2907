// pellarune-bench-draw: the drawing cost of the saver's background pass and frame pass
// on one 1920x1080 monitor of the simulated desktop (OSMesa), each beside a bare
// reference that draws as many dots the same way, in Google Benchmark's repetitions.
// Run it with LP_NUM_THREADS=0 so the rasterizer works in this thread and the wall time
// is the CPU time of the pass.
#include "../render/frame.h"
#include "../shell/entry.h"
#include "../shell/monitor_windows.h"
#include "draw_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct DotCounts {
    uint64_t background, frame, burst_frame; // per pass, as the saver drew them
};

// The reference draws as many dots as the saver drew on average in the same kind of pass;
// the clock face's drop-outs and the time make that vary by a few dots between passes.
uint64_t mean_dots_per_pass(void (*pass)(), int passes)
{
    pass(); // the first pass of a kind may still run in the regime of the one before
    const uint64_t before = dot_draws();
    for (int k = 0; k < passes; ++k)
        pass();
    return static_cast<uint64_t>(std::llround(static_cast<double>(dot_draws() - before) / passes));
}

void add_statistics(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    b->Unit(benchmark::kMicrosecond);
}

template <typename Pass> void measure(benchmark::State& state, uint64_t dots, Pass pass)
{
    const uint64_t before = dot_draws();
    for (auto _ : state)
        pass();
    const double passes = static_cast<double>(state.iterations());
    state.counters["dots_per_pass"] = static_cast<double>(dot_draws() - before) / passes;
    state.counters["expected_dots"] = static_cast<double>(dots);
}

void register_all(const DotCounts& counts, int32_t half_columns)
{
    add_statistics(benchmark::RegisterBenchmark(
        "background_pass/saver", [=](benchmark::State& s) { measure(s, counts.background, saver_background_pass); }));
    add_statistics(benchmark::RegisterBenchmark("background_pass/reference",
        [=](benchmark::State& s) { measure(s, counts.background, [=] { reference_background_pass(half_columns); }); }));
    add_statistics(benchmark::RegisterBenchmark(
        "frame_pass/saver", [=](benchmark::State& s) { measure(s, counts.frame, saver_frame_pass); }));
    add_statistics(benchmark::RegisterBenchmark("frame_pass/reference", [=](benchmark::State& s) {
        measure(s, counts.frame, [=] { reference_dots_pass(counts.frame, NOISE_DOT_COUNT); });
    }));
    add_statistics(benchmark::RegisterBenchmark("burst_frame_pass/saver",
        [=](benchmark::State& s) { measure(s, counts.burst_frame, saver_burst_frame_pass); }));
    add_statistics(benchmark::RegisterBenchmark("burst_frame_pass/reference", [=](benchmark::State& s) {
        measure(s, counts.burst_frame, [=] { reference_dots_pass(counts.burst_frame, BURST_DOT_COUNT); });
    }));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    return run_with_saver_started([] {
        DotCounts counts{};
        counts.background = mean_dots_per_pass(saver_background_pass, 1);
        counts.frame = mean_dots_per_pass(saver_frame_pass, 200);
        counts.burst_frame = mean_dots_per_pass(saver_burst_frame_pass, 200);
        std::fprintf(stderr, "dots per pass: background %llu, frame %llu, burst frame %llu\n",
            static_cast<unsigned long long>(counts.background), static_cast<unsigned long long>(counts.frame),
            static_cast<unsigned long long>(counts.burst_frame));
        register_all(counts, monitor_table[0].half_columns);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    });
}
