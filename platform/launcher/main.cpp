// The pellarune command: runs the Wayland saver when WAYLAND_DISPLAY names a compositor
// that answers, the X11 saver otherwise; --wayland and --x11 force one, and --root and
// --window-id, which draw into X11 windows, choose X11. Everything else on the command
// line goes to the saver chosen, which reads it; this program only picks and execs.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "pellarune: %s\n", message.c_str());
    std::exit(2);
}

// The option's name without its one or two dashes and any "=value", or "" for a value.
std::string option_name(const char* argument)
{
    std::string text = argument;
    if (text.compare(0, 2, "--") == 0)
        text.erase(0, 2);
    else if (text.size() > 1 && text[0] == '-')
        text.erase(0, 1);
    else
        return "";
    return text.substr(0, text.find('='));
}

// A compositor is running where a connection to its socket is taken: the variable may
// outlive the session that set it (a terminal started there, a stale environment).
bool compositor_answers()
{
    const char* socket_given = std::getenv("WAYLAND_SOCKET");
    if (socket_given != nullptr && *socket_given != '\0')
        return true;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0')
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

std::string own_directory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        fail("cannot find where the pellarune command is (/proc/self/exe)");
    path[length] = '\0';
    std::string directory = path;
    return directory.substr(0, directory.rfind('/'));
}

} // namespace

int main(int argc, char** argv)
{
    enum class Layer { CHOOSE, X11, WAYLAND } forced = Layer::CHOOSE;
    bool x11_mode = false;
    bool help = false;
    std::vector<char*> passed{nullptr};
    for (int i = 1; i < argc; ++i) {
        const std::string name = option_name(argv[i]);
        if (name == "x11" || name == "wayland") {
            const Layer layer = name == "x11" ? Layer::X11 : Layer::WAYLAND;
            if (forced != Layer::CHOOSE && forced != layer)
                fail("only one of --x11 and --wayland can be given");
            forced = layer;
            continue;
        }
        x11_mode = x11_mode || name == "root" || name == "window-id";
        help = help || name == "help" || name == "h";
        passed.push_back(argv[i]);
    }
    passed.push_back(nullptr);

    bool wayland = forced == Layer::WAYLAND;
    if (forced == Layer::CHOOSE)
        wayland = !x11_mode && compositor_answers();
    if (help)
        std::fputs("pellarune runs on Wayland when WAYLAND_DISPLAY names a running compositor, on X11\n"
                   "otherwise; --wayland or --x11 chooses, and --root and --window-id are X11's.\n",
            stdout);
    std::fflush(stdout);
    const std::string program = own_directory() + "/" + (wayland ? WAYLAND_PROGRAM : X11_PROGRAM);
    passed[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), passed.data());
    fail("cannot run " + program + ": " + std::strerror(errno));
}
