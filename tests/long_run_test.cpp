// A long run on two small monitors in virtual time: the saver keeps showing the right time
// and date across midnight, month ends, the leap day and a year end, setting keys now and
// then change how it draws, and its memory does not grow. Every virtual hour the face is
// read back from the pixels of both monitors, digit by digit, against the glyph pictures
// and the layout of the test data.
//
// By default a short schedule runs (a few virtual hours around a year end and a leap day);
// PELLARUNE_LONG_RUN=full runs the full 48 virtual hours (docs/robustness.md).
#include "../settings/settings.h"
#include "../shell/monitor_pass.h"
#include "support/face_oracle.h"
#include "support/saver_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

struct Segment {
    int year, month, day, hour, minute;
    int hours; // virtual hours run from that start
};

// Each segment starts where the clock is set; the clock jumps from one segment's end to the
// next one's start while the saver runs on.
const std::vector<Segment> SHORT_SCHEDULE = {
    {2027, 12, 31, 23, 40, 1}, // midnight, the month's and the year's end
    {2028, 2, 28, 23, 40, 1},  // into the leap day
};
const std::vector<Segment> FULL_SCHEDULE = {
    {2027, 12, 31, 18, 0, 12}, // a year end
    {2028, 2, 28, 18, 0, 36},  // into the leap day and out of it into March
};

const int64_t MS_PER_MINUTE = 60 * 1000;
const int64_t MS_PER_HOUR = 60 * MS_PER_MINUTE;
const int READS_PER_CHECK = 5; // consecutive frame passes read, the digit shown most wins

// The keys that change settings or leave them, none of which ends the saver, pressed one
// after another, one every virtual hour, 22 minutes into it (two minutes after midnight in
// the short schedule, whose segments start at 23:40). The face is read from minute 30 of
// the hour on. Most of these keys run a background pass, which also wipes the dots that
// an earlier date left on the date line (see DateGlyph).
const int KEYS[] = {VK_DELETE, VK_INSERT, VK_END, VK_PRIOR, VK_NEXT, VK_HOME, VK_SCROLL, VK_INSERT, VK_PRIOR};

// Memory the process holds, read after glibc has given back what is free. Mesa's large
// buffers of a background pass raise glibc's dynamic mmap threshold, after which freed
// blocks stay resident in the heap: without the trim the reading grows with the first few
// dozen background passes and then levels off, though nothing leaks (with a fixed
// threshold, MALLOC_MMAP_THRESHOLD_, it stays flat over 200 of them).
size_t resident_bytes()
{
    malloc_trim(0);
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long size = 0, resident = 0;
    const int fields = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return fields == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A cell counts as lit when it shows the time or the date colour; a ghost, a gray flicker
// or a dot left out by a drop-out shows otherwise.
bool lit(const Screen& screen, int zoom, int column, int row_down)
{
    const standin::Rgb c = glyph_cell_color(screen, zoom, column, row_down);
    return c == palette_color("TIME_COLOR") || c == palette_color("DATE_COLOR");
}

// The glyph of the table that the cells of a layout element match best; -1 when two match
// equally.
int read_glyph(const Screen& screen, int zoom, const std::string& element)
{
    const FaceDraw& draw = face_draw(element);
    const GlyphPictures& table = glyph_pictures(draw.table);
    int best = -1, best_misses = table.width * table.height + 1;
    bool tie = false;
    for (int g = 0; g < table.count(); ++g) {
        int misses = 0;
        for (int r = 0; r < table.height; ++r)
            for (int c = 0; c < table.width; ++c)
                misses += table.lit(g, c, r) != lit(screen, zoom, draw.x0 + c, draw.y0 + r);
        if (misses < best_misses) {
            best = g;
            best_misses = misses;
            tie = false;
        } else if (misses == best_misses) {
            tie = true;
        }
    }
    return tie ? -1 : best;
}

// The date line has no ghost layer: after the date changes, a dot lit for an earlier date
// keeps the date colour until noise or a background pass paints over it, and noise drawn at
// another zoom step may never cover it. So a date glyph is verified, not recognised: every
// cell of the expected glyph lit, and no cell lit outside it except those of glyphs drawn
// there since the last background pass. One cell of slack covers a flicker or a drop-out.
const char* const DATE_LINE[] = {"weekday", "day_tens", "day_units"};
const int DATE_GLYPHS = 3;
using StaleCells = std::vector<bool>; // per date glyph, row by row

void add_drawn(StaleCells (&stale)[DATE_GLYPHS], const SYSTEMTIME& t)
{
    for (int k = 0; k < DATE_GLYPHS; ++k) {
        const FaceDraw& draw = face_draw(DATE_LINE[k]);
        const GlyphPictures& table = glyph_pictures(draw.table);
        stale[k].resize(static_cast<size_t>(table.width * table.height));
        for (int r = 0; r < table.height; ++r)
            for (int c = 0; c < table.width; ++c)
                if (table.lit(face_glyph(draw, t), c, r))
                    stale[k][static_cast<size_t>(r * table.width + c)] = true;
    }
}

// Cells that contradict the expected date glyph: expected and unlit, or lit and neither
// expected nor drawn there since the last background pass.
int date_faults(const Screen& screen, int zoom, const char* element, const SYSTEMTIME& t, const StaleCells& stale)
{
    const FaceDraw& draw = face_draw(element);
    const GlyphPictures& table = glyph_pictures(draw.table);
    const int glyph = face_glyph(draw, t);
    int faults = 0;
    for (int r = 0; r < table.height; ++r)
        for (int c = 0; c < table.width; ++c) {
            const bool expected = table.lit(glyph, c, r);
            const bool seen = lit(screen, zoom, draw.x0 + c, draw.y0 + r);
            const bool may_linger = !stale.empty() && stale[static_cast<size_t>(r * table.width + c)];
            faults += (expected && !seen) || (seen && !expected && !may_linger);
        }
    return faults;
}

struct Face {
    int hour_tens, hour_units, minute_tens, minute_units;
    int date_ok[DATE_GLYPHS]; // 1 when the date glyph verified
    bool operator<(const Face& o) const { return std::memcmp(this, &o, sizeof o) < 0; }
    std::string text() const
    {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%d%d:%d%d weekday %s day tens %s day units %s", hour_tens, hour_units,
            minute_tens, minute_units, date_ok[0] ? "ok" : "WRONG", date_ok[1] ? "ok" : "WRONG",
            date_ok[2] ? "ok" : "WRONG");
        return buffer;
    }
};

Face read_face(const Screen& screen, int zoom, const SYSTEMTIME& t, const StaleCells (&stale)[DATE_GLYPHS])
{
    Face f{read_glyph(screen, zoom, "hour_tens"), read_glyph(screen, zoom, "hour_units"),
        read_glyph(screen, zoom, "minute_tens"), read_glyph(screen, zoom, "minute_units"), {}};
    for (int k = 0; k < DATE_GLYPHS; ++k)
        f.date_ok[k] = date_faults(screen, zoom, DATE_LINE[k], t, stale[k]) <= 1 ? 1 : 0;
    return f;
}

Face expected_face(const SYSTEMTIME& t)
{
    return Face{face_glyph(face_draw("hour_tens"), t), face_glyph(face_draw("hour_units"), t),
        face_glyph(face_draw("minute_tens"), t), face_glyph(face_draw("minute_units"), t), {1, 1, 1}};
}

std::string clock_text(const SYSTEMTIME& t)
{
    char buffer[40]; // room for six fields of up to five digits each
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
        t.wSecond);
    return buffer;
}

} // namespace

TEST(LongRun, FaceKeepsTheTimeAndDateAndMemoryStaysFlat)
{
    const char* mode = std::getenv("PELLARUNE_LONG_RUN");
    const bool full = mode != nullptr && std::string(mode) == "full";
    const std::vector<Segment>& schedule = full ? FULL_SCHEDULE : SHORT_SCHEDULE;

    const std::vector<RECT> monitors = {{0, 0, 320, 240}, {320, 0, 560, 320}};
    standin::set_monitors(monitors);
    size_t segment = 0;
    const auto start_segment = [&](size_t s) {
        const Segment& g = schedule[s];
        standin::set_local_time(g.year, g.month, g.day, g.hour, g.minute, 0);
    };
    start_segment(0);

    // Virtual time since the current segment began, and the plan for its current hour.
    uint64_t segment_began = 0;
    int hour_in_segment = 0, hours_done = 0;
    bool key_pressed = false, checking = false;
    int reads = 0;
    std::vector<std::map<Face, int>> votes(monitors.size());
    uint64_t frame_passes = 0;
    size_t resident_after_first_hour = 0;
    int checks = 0, keys_pressed = 0;
    const auto began = std::chrono::steady_clock::now();

    StaleCells stale[DATE_GLYPHS];
    SaverRun run{0};
    run.quit_from_hook = false;
    run.keep_screens = false;
    run.after_each_pass = [&](MONITORENUMPROC step) {
        if (is_background_pass(step))
            for (StaleCells& cells : stale)
                cells.clear();
        if (!is_frame_pass(step))
            return;
        ++frame_passes;
        SYSTEMTIME now;
        GetLocalTime(&now);
        const int64_t in_segment = static_cast<int64_t>(standin::virtual_elapsed_ms() - segment_began);
        const int64_t in_hour = in_segment - hour_in_segment * MS_PER_HOUR;
        const int check_minute = 30 + (hours_done * 13) % 25;

        if (!key_pressed && in_hour >= 22 * MS_PER_MINUTE) {
            standin::press_key(KEYS[hours_done % (sizeof KEYS / sizeof KEYS[0])]);
            key_pressed = true;
            ++keys_pressed;
        }
        if (!checking && reads == 0 && in_hour >= check_minute * MS_PER_MINUTE + 30000)
            checking = true;
        if (checking) {
            // Both monitors, several passes in a row: flicker and drop-outs differ from
            // frame to frame, the digit shown most often is the one drawn.
            for (size_t m = 0; m < monitors.size(); ++m)
                ++votes[m][read_face(capture_screen(m), settings.scl_fg, now, stale)];
            if (++reads == READS_PER_CHECK) {
                checking = false;
                const Face expected = expected_face(now);
                ++checks;
                for (size_t m = 0; m < monitors.size(); ++m) {
                    auto best = votes[m].begin();
                    for (auto v = votes[m].begin(); v != votes[m].end(); ++v)
                        if (v->second > best->second)
                            best = v;
                    EXPECT_EQ(best->first.text(), expected.text())
                        << "monitor " << m << " at " << clock_text(now) << " (clock zoom " << settings.scl_fg << ")";
                    votes[m].clear();
                }
            }
        }
        // What this pass drew on the date line, which may linger there from now on.
        add_drawn(stale, now);
        if (in_hour < MS_PER_HOUR)
            return;

        // The hour is over. The stand-in's record of sleeps is the one thing here that grows
        // with every frame; it is not the saver's memory, so it goes.
        standin::forget_sleeps();
        ++hours_done;
        ++hour_in_segment;
        key_pressed = false;
        reads = 0;
        if (hours_done == 1)
            resident_after_first_hour = resident_bytes();
        if (hour_in_segment == schedule[segment].hours) {
            if (++segment == schedule.size()) {
                standin::post_thread_quit(0);
                return;
            }
            segment_began = standin::virtual_elapsed_ms();
            hour_in_segment = 0;
            start_segment(segment);
        }
    };
    const int exit_code = run_saver(run).exit_code;
    const size_t resident_at_end = resident_bytes();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    int planned_hours = 0;
    for (const Segment& g : schedule)
        planned_hours += g.hours;
    std::printf("long run (%s): %d virtual hours, %llu frame passes, %d face checks on 2 monitors, %d keys, "
                "%.1f s real (%.0f frame passes/s)\n",
        full ? "full" : "short", hours_done, static_cast<unsigned long long>(frame_passes), checks, keys_pressed,
        seconds, static_cast<double>(frame_passes) / seconds);
    std::printf("resident memory: %.1f MiB after the first virtual hour, %.1f MiB at the end (%+.2f MiB)\n",
        static_cast<double>(resident_after_first_hour) / 1048576.0, static_cast<double>(resident_at_end) / 1048576.0,
        (static_cast<double>(resident_at_end) - static_cast<double>(resident_after_first_hour)) / 1048576.0);

    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(hours_done, planned_hours);
    EXPECT_EQ(checks, planned_hours);
    ASSERT_GT(resident_after_first_hour, 0u);
    // Flat: whatever the run took by the end of its first hour is all it needs.
    EXPECT_LE(resident_at_end, resident_after_first_hour + 2 * 1048576);
}
