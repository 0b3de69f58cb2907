// pellarune-preview: runs the saver headless on the simulated desktop and writes what
// each monitor shows as DIR/monitor-<i>.png. It only sets up the desktop, the clock,
// the registry and the key presses; everything on the pictures is the saver's own work.
#include "../../shell/monitor_pass.h"
#include "standin/desktop_control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const char USAGE[] = "usage: pellarune-preview [--monitor WxH[+X+Y]]... [--time 'YYYY-MM-DD HH:MM:SS'] [--frames N]\n"
                     "                         [--out DIR] [--set NAME=VALUE]... [--key NAME]...\n";

const wchar_t SETTINGS_KEY[] = L"Software\\ScreenSavers\\pellarune";
const char* const SETTING_NAMES[] = {"circle_cl", "circle_fg", "circle_bg", "scl_fg", "scl_bg"};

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
    std::vector<RECT> monitors;
    bool time_given = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int frames = 12;
    std::string out = ".";
    std::map<std::string, int32_t> settings;
    std::vector<KeyName> keys;
};

[[noreturn]] void bad_argument(const std::string& message)
{
    std::fprintf(stderr, "pellarune-preview: %s\n", message.c_str());
    std::exit(2);
}

bool parse_int(const std::string& text, long long low, long long high, long long* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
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
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days_in_month[month - 1] + (month == 2 && leap ? 1 : 0);
}

void parse_time(const std::string& text, Options* options)
{
    int used = 0;
    Options& o = *options;
    const int fields = std::sscanf(
        text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &o.year, &o.month, &o.day, &o.hour, &o.minute, &o.second, &used);
    if (fields != 6 || used != static_cast<int>(text.size()) || !valid_date(o.year, o.month, o.day) || o.hour > 23
        || o.minute > 59 || o.second > 59 || o.hour < 0 || o.minute < 0 || o.second < 0)
        bad_argument("bad --time '" + text + "': expected 'YYYY-MM-DD HH:MM:SS'");
    o.time_given = true;
}

KeyName parse_key(const std::string& text)
{
    for (const KeyName& key : KEY_NAMES)
        if (text == key.name)
            return key;
    if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9')))
        return KeyName{"", text[0], false};
    long long f = 0;
    if (text.size() >= 2 && text[0] == 'F' && parse_int(text.substr(1), 1, 12, &f))
        return KeyName{"", static_cast<int>(VK_F1 + f - 1), false};
    bad_argument("bad --key '" + text + "'");
}

void parse_setting(const std::string& text, Options* options)
{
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

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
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
        else if (flag == "--set")
            parse_setting(value, &options);
        else if (flag == "--key")
            options.keys.push_back(parse_key(value));
        else
            bad_argument("unknown argument '" + flag + "'");
    }
    if (options.monitors.empty())
        options.monitors.push_back(RECT{0, 0, 1920, 1080});
    return options;
}

void set_up_desktop(const Options& options)
{
    standin::set_monitors(options.monitors);
    if (options.time_given) {
        standin::set_local_time(options.year, options.month, options.day, options.hour, options.minute, options.second);
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local = {};
        localtime_r(&now, &local);
        standin::set_local_time(
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    for (const auto& setting : options.settings) {
        const std::wstring name(setting.first.begin(), setting.first.end());
        standin::set_registry_dword(SETTINGS_KEY, name, setting.second);
    }
}

void write_pictures(const std::string& out)
{
    for (size_t i = 0; i < standin::windows().size(); ++i) {
        const std::string path = out + "/monitor-" + std::to_string(i) + ".png";
        if (!standin::windows()[i].destroyed && !standin::write_png(i, path))
            std::fprintf(stderr, "pellarune-preview: could not write %s\n", path.c_str());
    }
}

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
    std::error_code error;
    std::filesystem::create_directories(options.out, error);
    if (error)
        bad_argument("cannot make --out '" + options.out + "': " + error.message());
    set_up_desktop(options);

    // Keys follow the first frame pass, one per pass, so there are at least as many
    // passes as keys plus one. Pictures are taken before each key (it may end the
    // saver) and after the last pass.
    const int passes = std::max<int>(options.frames, options.keys.empty() ? 0 : options.keys.size() + 1);
    int frame_passes = 0;
    bool started = false;
    standin::after_pass([&](MONITORENUMPROC step) {
        if (!started) {
            started = step == background_step;
            if (started && passes == 0) {
                write_pictures(options.out);
                standin::post_thread_quit(0);
            }
            return;
        }
        if (step != frame_step)
            return;
        ++frame_passes;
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
    print_stored_settings();
    return exit_code;
}
