// pellarune-bench-pacing: the period of the saver's frame passes on the simulated desktop
// with the host's clock and a Sleep that really sleeps, for 1 to 4 monitors of 1920x1080
// side by side. It only times the passes (from the after_pass hook) and ends the saver;
// the pacing itself is the saver's own. Run it with LP_NUM_THREADS=0.
#include "../render/frame.h"
#include "../shell/entry.h"
#include "../shell/monitor_pass.h"
#include "standin/desktop_control.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

double now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

struct Pass {
    double period_ms; // from the end of the previous frame pass to the end of this one
    double slept_ms;  // what the pass asked Sleep for
    bool ordinary;    // every monitor's frame slept frame_delay (no burst frame in it)
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
    return v[at];
}

double mean(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

void print_line(const char* label, const std::vector<double>& periods)
{
    const double m = mean(periods), p99 = percentile(periods, 99.0);
    double square_sum = 0.0;
    for (double x : periods)
        square_sum += (x - m) * (x - m);
    const double stddev = periods.size() > 1 ? std::sqrt(square_sum / static_cast<double>(periods.size() - 1)) : 0.0;
    std::printf("%s frames %zu mean_ms %.3f p50_ms %.3f p99_ms %.3f max_ms %.3f stddev_ms %.3f mean_ratio %.4f "
                "p99_ratio %.4f\n",
        label, periods.size(), m, percentile(periods, 50.0), p99, percentile(periods, 100.0), stddev,
        m / FRAME_DELAY_MS, p99 / FRAME_DELAY_MS);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: pellarune-bench-pacing MONITORS SECONDS\n", stderr);
        return 2;
    }
    const int monitors = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    if (monitors < 1 || monitors > 4 || seconds <= 0.0) {
        std::fputs("pellarune-bench-pacing: MONITORS 1 to 4, SECONDS above 0\n", stderr);
        return 2;
    }
    std::vector<RECT> rects;
    for (int m = 0; m < monitors; ++m)
        rects.push_back(RECT{1920 * m, 0, 1920 * (m + 1), 1080});
    standin::set_monitors(rects);
    standin::use_real_time(true);

    std::vector<Pass> passes;
    passes.reserve(static_cast<size_t>(seconds * 1000.0 / 16.0) + 16);
    double last_end = 0.0, first_end = 0.0, cpu_at_first = 0.0;
    size_t sleeps_seen = 0;
    standin::after_pass([&](MONITORENUMPROC step) {
        if (step != frame_step)
            return;
        const double end = now_ms();
        const std::vector<DWORD>& sleeps = standin::sleeps();
        double slept = 0.0;
        bool ordinary = true;
        for (size_t k = sleeps_seen; k < sleeps.size(); ++k) {
            slept += sleeps[k];
            ordinary = ordinary && static_cast<int32_t>(sleeps[k]) == frame_delay;
        }
        sleeps_seen = sleeps.size();
        if (last_end == 0.0) {
            first_end = end; // the first frame pass follows the start; periods begin here
            cpu_at_first = cpu_ms();
        } else {
            passes.push_back(Pass{end - last_end, slept, ordinary});
        }
        last_end = end;
        if (end - first_end >= seconds * 1000.0)
            standin::post_thread_quit(0);
    });
    const int exit_code = WinMain(
        reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), nullptr, const_cast<LPSTR>(""), SW_SHOW);
    const double wall = last_end - first_end, cpu = cpu_ms() - cpu_at_first;

    std::vector<double> all, ordinary, overhead;
    for (const Pass& p : passes) {
        all.push_back(p.period_ms);
        if (p.ordinary) {
            ordinary.push_back(p.period_ms);
            overhead.push_back(p.period_ms - p.slept_ms);
        }
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf(
        "monitors %d frame_delay_ms %d seconds %.1f exit_code %d\n", monitors, frame_delay, wall / 1e3, exit_code);
    print_line("ordinary", ordinary);
    print_line("all", all);
    std::printf("ordinary_overhead mean_ms %.3f p99_ms %.3f (period minus the sleeps asked for)\n", mean(overhead),
        percentile(overhead, 99.0));
    std::printf("process cpu_percent %.2f voluntary_switches %ld involuntary_switches %ld frame_passes %zu\n",
        wall > 0 ? 100.0 * cpu / wall : 0.0, u.ru_nvcsw, u.ru_nivcsw, passes.size() + 1);
    return exit_code;
}
