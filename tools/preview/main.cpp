// pellarune-preview: runs the saver headless on the simulated desktop and writes what
// each monitor shows as DIR/monitor-<i>.png, and on request the run as animated GIFs. It only
// sets up the desktop, the clock, the registry and the key presses; everything on the
// pictures is the saver's own work.
#include "../../shell/monitor_pass.h"
#include "gif_recording.h"
#include "standin/desktop_control.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char USAGE[] = "usage: pellarune-preview [--monitor WxH[+X+Y]]... [--time 'YYYY-MM-DD HH:MM:SS'] [--frames N]\n"
                     "                         [--out DIR] [--gif FILE] [--set NAME=VALUE]... [--key NAME]...\n"
                     "\n"
                     "--gif FILE  also records the run as an animated GIF that loops: the screen after the\n"
                     "            background pass, then one frame per frame pass, each shown for as long as\n"
                     "            the saver sleeps in that pass (160 ms; the 16 ms frames of the burst second\n"
                     "            are shown for 20 ms, the shortest delay browsers keep). With several\n"
                     "            monitors, one GIF per monitor, numbered as the pictures are: FILE with -<i>\n"
                     "            before its extension (a.gif gives a-0.gif, a-1.gif, ...). Needs at least one\n"
                     "            frame pass. Each GIF is written under a temporary name next to FILE and\n"
                     "            renamed when complete.\n";

// The shortest frame delay that browsers show as written; they slow shorter ones to 100 ms.
constexpr int MIN_GIF_DELAY_CS = 2;

// set_up_desktop writes the --set values under this key, and print_stored_settings reads them back
// after the run.
const wchar_t SETTINGS_KEY[] = L"Software\\ScreenSavers\\pellarune";
// The names --set accepts, also the order in which the settings are printed at the end.
const char* const SETTING_NAMES[] = {"circle_cl", "circle_fg", "circle_bg", "scl_fg", "scl_bg"};

// A key press as standin::press_key takes it: the virtual key and whether Alt is held. parse_key
// leaves name empty for keys that are not in the table, since the name only serves the lookup.
struct KeyName {
    const char* name;
    int virtual_key;
    bool alt;
};

// clang-format off
const KeyName KEY_NAMES[] = {
    {"Backspace", VK_BACK, false}, {"Tab", VK_TAB, false},        {"Enter", VK_RETURN, false},
    {"Shift", VK_SHIFT, false},    {"Ctrl", VK_CONTROL, false},   {"Alt", VK_MENU, true},
    {"Escape", VK_ESCAPE, false},  {"Space", VK_SPACE, false},    {"PageUp", VK_PRIOR, false},
    {"PageDown", VK_NEXT, false},  {"End", VK_END, false},        {"Home", VK_HOME, false},
    {"Left", VK_LEFT, false},      {"Up", VK_UP, false},          {"Right", VK_RIGHT, false},
    {"Down", VK_DOWN, false},      {"Insert", VK_INSERT, false},  {"Delete", VK_DELETE, false},
    {"ScrollLock", VK_SCROLL, false}, {"Alt+F4", VK_F4, true},
};
// clang-format on

struct Options {
    // The position in this list is the monitor's number in the GIF names. parse_options puts in
    // one 1920x1080 monitor if none was given, so later code can rely on at least one.
    std::vector<RECT> monitors;
    bool time_given = false;
    // Meaningful only when time_given is set; otherwise set_up_desktop uses the current local
    // time.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int frames = 12;
    std::string out = ".";
    // Empty when no GIF was asked for; open_recordings then returns an empty list and record_frame
    // does nothing but keep time.
    std::string gif;
    // Keyed by name, so a setting given twice keeps its last value.
    std::map<std::string, int32_t> settings;
    std::vector<KeyName> keys;
};

// Ends the process with status 2. std::exit does not run the destructors of local objects, so
// anything on disk has to be cleaned up before the call.
[[noreturn]] void bad_argument(const std::string& message)
{
    std::fprintf(stderr, "pellarune-preview: %s\n", message.c_str());
    std::exit(2);
}

// Accepts a decimal number only if it fills the whole text and lies within low and high; "12x" is
// refused because parsing stops at the x. *value is left untouched on failure.
bool parse_int(const std::string& text, long long low, long long high, long long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old value would look
    // like a failure.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

RECT parse_monitor(const std::string& text)
{
    int width = 0, height = 0, x = 0, y = 0, used = 0;
    // %d reads the sign as well, so "800x600+1920+0" gives four fields and the rectangle 1920, 0,
    // 2720, 600. The first %n records the length of the short form, the second overwrites it once
    // the position is read. With "800x600+1920" there are three fields and used stays at 7 of 12
    // characters, so it is refused.
    const int fields = std::sscanf(text.c_str(), "%dx%d%n%d%d%n", &width, &height, &used, &x, &y, &used);
    const bool whole = used == static_cast<int>(text.size());
    if (!whole || (fields != 2 && fields != 4) || width < 1 || height < 1 || width > 16384 || height > 16384)
        bad_argument("bad --monitor '" + text + "': expected WxH or WxH+X+Y");
    return RECT{x, y, x + width, y + height};
}

bool valid_date(int year, int month, int day)
{
    static const int days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1)
        return false;
    // Every fourth year is a leap year except full centuries not divisible by 400: February 29 is
    // accepted for 2000 and refused for 1900.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days_in_month[month - 1] + (month == 2 && leap ? 1 : 0);
}

void parse_time(const std::string& text, Options* options)
{
    int used = 0;
    Options& o = *options;
    // %n does not count as a field, so a complete match returns 6. used is set only when all six
    // numbers were read, and comparing it with the length refuses trailing text.
    const int fields = std::sscanf(
        text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &o.year, &o.month, &o.day, &o.hour, &o.minute, &o.second, &used);
    if (fields != 6 || used != static_cast<int>(text.size()) || !valid_date(o.year, o.month, o.day) || o.hour > 23
        || o.minute > 59 || o.second > 59 || o.hour < 0 || o.minute < 0 || o.second < 0)
        bad_argument("bad --time '" + text + "': expected 'YYYY-MM-DD HH:MM:SS'");
    o.time_given = true;
}

// Looks in the table first, then tries a single capital letter or digit, then F1 to F12.
// Lower-case letters are refused.
KeyName parse_key(const std::string& text)
{
    for (const KeyName& key : KEY_NAMES)
        if (text == key.name)
            return key;
    // The virtual-key codes of letters and digits equal their ASCII codes, so the character itself
    // is used.
    if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9')))
        return KeyName{"", text[0], false};
    long long f = 0;
    // The function keys have consecutive codes, so F5 is VK_F1 + 4. A plain "F" was already taken
    // as a letter above.
    if (text.size() >= 2 && text[0] == 'F' && parse_int(text.substr(1), 1, 12, &f))
        return KeyName{"", static_cast<int>(VK_F1 + f - 1), false};
    bad_argument("bad --key '" + text + "'");
}

void parse_setting(const std::string& text, Options* options)
{
    // Without an equals sign find returns npos and name becomes the whole text; the npos test
    // below comes first and refuses it before any value is parsed.
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    bool known = false;
    for (const char* setting : SETTING_NAMES)
        known = known || name == setting;
    long long value = 0;
    if (equals == std::string::npos || !known || !parse_int(text.substr(equals + 1), INT32_MIN, INT32_MAX, &value))
        bad_argument("bad --set '" + text
            + "': expected NAME=VALUE with NAME one of circle_cl, circle_fg, "
              "circle_bg, scl_fg, scl_bg and VALUE a signed 32-bit integer");
    options->settings[name] = static_cast<int32_t>(value);
}

// Keys follow the first frame pass, one per pass, so there are at least as many
// passes as keys plus one.
int planned_passes(const Options& options)
{
    // With --frames 2 and three keys this gives 4: one pass before each key and one after the
    // last. With --frames 0 and no keys it is 0, and the run ends after the background pass.
    return std::max<int>(options.frames, options.keys.empty() ? 0 : options.keys.size() + 1);
}

// Every flag except help takes the next argument as its value, whatever that looks like. Wrong
// input ends the process through bad_argument, so a returned Options is complete and checked.
Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Tested before the check for a value, because help takes none.
        if (flag == "--help" || flag == "-h") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
            bad_argument("unknown or incomplete argument '" + flag + "'");
        const std::string value = argv[++i];
        long long frames = 0;
        if (flag == "--monitor")
            options.monitors.push_back(parse_monitor(value));
        else if (flag == "--time")
            parse_time(value, &options);
        else if (flag == "--frames") {
            if (!parse_int(value, 0, 100000, &frames))
                bad_argument("bad --frames '" + value + "': expected a number from 0 to 100000");
            options.frames = static_cast<int>(frames);
        } else if (flag == "--out")
            options.out = value;
        else if (flag == "--gif") {
            if (value.empty())
                bad_argument("bad --gif '': expected a file name");
            options.gif = value;
        } else if (flag == "--set")
            parse_setting(value, &options);
        else if (flag == "--key")
            options.keys.push_back(parse_key(value));
        else
            bad_argument("unknown argument '" + flag + "'");
    }
    if (options.monitors.empty())
        options.monitors.push_back(RECT{0, 0, 1920, 1080});
    // Checked after the loop because --gif, --frames and --key may come in any order and all of
    // them count.
    if (!options.gif.empty() && planned_passes(options) == 0)
        bad_argument("--gif needs at least one frame pass to record, and --frames 0 runs none");
    return options;
}

using Recordings = std::vector<std::unique_ptr<GifRecording>>;

// With a single monitor the name is used as given. With several, "out/a.gif" becomes "out/a-1.gif"
// for monitor 1.
std::string gif_name(const Options& options, size_t monitor)
{
    if (options.monitors.size() == 1)
        return options.gif;
    const std::filesystem::path path(options.gif);
    return (path.parent_path() / (path.stem().string() + "-" + std::to_string(monitor) + path.extension().string()))
        .string();
}

// Opens every GIF before the run, so an unwritable one is refused before the saver starts;
// on failure none is left open and *error says which and why.
Recordings open_recordings(const Options& options, std::string* error)
{
    Recordings recordings;
    for (size_t i = 0; !options.gif.empty() && i < options.monitors.size(); ++i) {
        const RECT& m = options.monitors[i];
        recordings.push_back(std::make_unique<GifRecording>());
        std::string reason;
        if (!recordings.back()->open(gif_name(options, i), m.right - m.left, m.bottom - m.top, &reason)) {
            *error = "cannot write --gif '" + gif_name(options, i) + "': " + reason;
            // Returning an empty list destroys the recordings opened so far, and their destructors
            // remove the temporary files.
            return Recordings();
        }
    }
    return recordings;
}

// The folders that making `folder` will create, outermost first.
std::vector<std::filesystem::path> missing_folders(const std::string& folder)
{
    // Has to run before the folders are made, as it tests what exists now. If only "a" exists,
    // "a/b/c" gives a/b and then a/b/c.
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(folder, error).lexically_normal();
    // A trailing slash leaves an empty last part; without this step the same folder would be
    // listed twice.
    if (!path.has_filename())
        path = path.parent_path();
    std::vector<std::filesystem::path> missing;
    // The root is its own parent, which ends the loop even if nothing on the way exists.
    for (; !std::filesystem::exists(path, error) && path != path.parent_path(); path = path.parent_path())
        missing.insert(missing.begin(), path);
    return missing;
}

// Takes back the folders a refused run made, innermost first, each only while it is empty.
[[noreturn]] void refuse_after_making(const std::vector<std::filesystem::path>& made, const std::string& message)
{
    std::error_code ignored;
    // Going backwards empties each folder of its subfolder before its own turn. remove fails on a
    // folder that still holds something, and that failure is ignored on purpose.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        std::filesystem::remove(*folder, ignored);
    bad_argument(message);
}

// Adds the current picture of each window still alive to its GIF. The delay is the virtual time
// since the previous call, so *last_ms moves on even if nothing is recorded.
void record_frame(const Recordings& recordings, uint64_t* last_ms)
{
    const uint64_t now = standin::virtual_elapsed_ms();
    // Rounds milliseconds to the nearest centisecond: 160 ms gives 165 / 10 = 16, and 16 ms gives
    // 21 / 10 = 2. Anything that rounds lower is raised to the minimum.
    const int delay_cs = std::max<int>(MIN_GIF_DELAY_CS, static_cast<int>((now - *last_ms + 5) / 10));
    *last_ms = now;
    // Window i belongs to recording i. Once a window is destroyed its GIF gets no more frames but
    // can still be finished.
    for (size_t i = 0; i < recordings.size() && i < standin::windows().size(); ++i)
        if (!standin::windows()[i].destroyed)
            recordings[i]->add_frame(standin::rgb_image(i), delay_cs);
}

// The temporary files of the GIFs, for an interrupted run to take with it. Filled once
// before the run and read only by the signal handler.
std::vector<std::string> unfinished_gifs;

void remove_unfinished_gifs(int signal_number)
{
    for (const std::string& path : unfinished_gifs)
        unlink(path.c_str());
    // With the default action restored, raising the signal again ends the process by that signal,
    // so the caller sees an interrupted run and not a normal exit.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_unfinished_gifs_when_interrupted(const Recordings& recordings)
{
    // Must run after the GIFs are opened and before any is finished, because finish clears the
    // temporary name. The list is complete before the handlers are installed, so a handler does
    // not meet it half filled.
    for (const auto& recording : recordings)
        unfinished_gifs.push_back(recording->temporary());
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal_number, remove_unfinished_gifs);
}

// Exit status 1 when a GIF could not be completed; what was started of it is gone.
int finish_recordings(const Recordings& recordings)
{
    // One failure does not stop the loop; the other GIFs are still completed.
    int status = 0;
    for (const auto& recording : recordings) {
        std::string error;
        if (!recording->finish(&error)) {
            std::fprintf(
                stderr, "pellarune-preview: could not write %s: %s\n", recording->target().c_str(), error.c_str());
            status = 1;
        }
    }
    return status;
}

// Must run before WinMain, so that the saver finds its monitors, clock and settings in place when
// it starts.
void set_up_desktop(const Options& options)
{
    standin::set_monitors(options.monitors);
    if (options.time_given) {
        standin::set_local_time(options.year, options.month, options.day, options.hour, options.minute, options.second);
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local = {};
        localtime_r(&now, &local);
        // std::tm counts years from 1900 and months from 0.
        standin::set_local_time(
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    for (const auto& setting : options.settings) {
        // Widening character by character is enough, since parse_setting lets through only the
        // ASCII names in SETTING_NAMES.
        const std::wstring name(setting.first.begin(), setting.first.end());
        standin::set_registry_dword(SETTINGS_KEY, name, setting.second);
    }
}

// The file names are the same at each call, so a later picture replaces an earlier one. Destroyed
// windows are skipped, which keeps the last picture taken before a key ended the saver.
void write_pictures(const std::string& out)
{
    for (size_t i = 0; i < standin::windows().size(); ++i) {
        const std::string path = out + "/monitor-" + std::to_string(i) + ".png";
        if (!standin::windows()[i].destroyed && !standin::write_png(i, path))
            std::fprintf(stderr, "pellarune-preview: could not write %s\n", path.c_str());
    }
}

// Prints one line per setting: its value, "absent", or type and size if it is not a four-byte
// DWORD. The value is put together with the lowest byte first, so the bytes 254, 255, 255, 255
// print as -2.
void print_stored_settings()
{
    for (const char* setting : SETTING_NAMES) {
        const std::string name(setting);
        standin::RegistryValue value;
        if (!standin::registry_value(SETTINGS_KEY, std::wstring(name.begin(), name.end()), &value))
            std::printf("%s absent\n", setting);
        else if (value.type == REG_DWORD && value.data.size() == 4)
            std::printf("%s %d\n", setting,
                static_cast<int32_t>(value.data[0] | value.data[1] << 8 | value.data[2] << 16
                    | static_cast<uint32_t>(value.data[3]) << 24));
        else
            std::printf("%s type %u, %zu bytes\n", setting, value.type, value.data.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse_options(argc, argv);
    // --out is made first, so a GIF may go into it.
    const std::vector<std::filesystem::path> made = missing_folders(options.out);
    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    if (error)
        refuse_after_making(made, "cannot make --out '" + options.out + "': " + error.message());
    std::string gif_error;
    const Recordings recordings = open_recordings(options, &gif_error);
    // A failed open has already removed its temporary files, so folders made just for this run are
    // empty again and can be taken back.
    if (!gif_error.empty())
        refuse_after_making(made, gif_error);
    // From here until the recordings are finished, an interrupt must not leave temporary files
    // behind.
    remove_unfinished_gifs_when_interrupted(recordings);
    set_up_desktop(options);

    // Pictures are taken before each key (it may end the saver) and after the last
    // pass; GIF frames after the background pass and after every frame pass.
    const int passes = planned_passes(options);
    int frame_passes = 0;
    bool started = false;
    // Read before the saver starts, so the first frame's delay covers the time up to the end of
    // the background pass.
    uint64_t last_frame_ms = standin::virtual_elapsed_ms();
    // The callback drives the whole run from inside WinMain. It holds references to locals of
    // main, which stay alive because WinMain returns before main does.
    standin::after_pass([&](MONITORENUMPROC step) {
        if (!started) {
            // Passes before the background pass are ignored, and the background pass itself is
            // recorded but not counted as a frame pass.
            started = step == background_step;
            if (started)
                record_frame(recordings, &last_frame_ms);
            // With no frame pass planned the quit has to be posted here, as the count below would
            // never reach passes.
            if (started && passes == 0) {
                write_pictures(options.out);
                standin::post_thread_quit(0);
            }
            return;
        }
        if (step != frame_step)
            return;
        ++frame_passes;
        record_frame(recordings, &last_frame_ms);
        // With two keys and three passes, the first key follows pass 1, the second follows pass 2,
        // and pass 3 shows the result and ends the run.
        if (frame_passes <= static_cast<int>(options.keys.size())) {
            write_pictures(options.out);
            const KeyName& key = options.keys[frame_passes - 1];
            standin::press_key(key.virtual_key, key.alt);
        }
        if (frame_passes == passes) {
            write_pictures(options.out);
            standin::post_thread_quit(0);
        }
    });
    const int exit_code = WinMain(
        reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), nullptr, const_cast<LPSTR>(""), SW_SHOW);
    // Printed after the saver has returned, so the values include whatever it stored during the
    // run.
    print_stored_settings();
    const int recording_status = finish_recordings(recordings);
    // The saver's own exit code comes first; a failed GIF shows in the status only if the saver
    // returned 0.
    return exit_code != 0 ? exit_code : recording_status;
}
