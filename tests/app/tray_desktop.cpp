/*
 * Starts a private X server on the first free display from :90, optionally with a trayer tray
 * host, and drives it through command-line tools (xdotool, import) and direct Xlib queries; it can
 * also start a private D-Bus session with dunst as the notification service. BackgroundProcess
 * spawns each helper with stdin from /dev/null and stdout and stderr in one log file, and stops a
 * still-running helper when destroyed. TrayDesktop and NotificationService use wait_until to wait
 * until their helper has really taken the display, the tray selection or the bus name before their
 * constructors return, and stop their helpers in the reverse order of starting. Window lookups
 * walk the whole window tree with X errors ignored, since windows may close during the walk.
 */
#include "app/tray_desktop.h"

#include "support/process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Tries each PATH entry in order and returns the first executable hit; an empty entry means the
// current directory, and an unset PATH falls back to /usr/bin:/bin.
std::optional<std::filesystem::path> find_in_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Throws rather than returning an empty path, so a missing tool aborts the constructor or call
// that needed it.
std::filesystem::path program_path(const std::string& program)
{
    if (auto found = find_in_path(program)) return *found;
    throw std::runtime_error(program + " is not installed");
}

// The tools TrayDesktop needs; missing_programs checks exactly these, so a suite can skip when any
// of them is absent.
const char* const x_programs[] = {"Xvfb", "trayer", "xdotool", "import"};

// One connection to the display, closed when it goes.
struct XConnection {
    // handle is null when the display cannot be opened; callers test it before use. Copying is
    // deleted so that the handle is closed only once.
    explicit XConnection(const std::string& display) : handle(XOpenDisplay(display.c_str())) { }
    ~XConnection()
    {
        if (handle) XCloseDisplay(handle);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* handle;
};

// Opens and at once closes a connection: a successful open is the sign that the server is up.
bool accepts_clients(const std::string& display)
{
    return XConnection(display).handle != nullptr;
}

// The tray host counts as running once some client owns the _NET_SYSTEM_TRAY_S0 selection, the
// system tray of screen 0.
bool tray_is_hosted(const std::string& display)
{
    XConnection x(display);
    if (!x.handle) return false;
    const Atom selection = XInternAtom(x.handle, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(x.handle, selection) != None;
}

// Writes "0x" and then lowercase hex, e.g. 4194305 becomes "0x400001", the form that xdotool and
// import take as a window id.
std::string hex_id(Window id)
{
    char text[32] = "0x";
    auto end = std::to_chars(text + 2, text + sizeof text, id, 16).ptr;
    return std::string(text, end);
}

// Reads the hex digits after the two-character prefix that hex_id writes; text that does not parse
// leaves 0.
Window hex_number(const std::string& hex_id)
{
    Window value = 0;
    std::from_chars(hex_id.data() + 2, hex_id.data() + hex_id.size(), value, 16);
    return value;
}

// A window may go between two requests about it (a notice closing, a
// menu's popup): its requests then fail and the walk passes it by. The
// handler is the process's, so it is set for one walk only.
class IgnoredXErrors {
public:
    // Installs ignore and keeps the previous handler, which the destructor restores. Returning 0
    // lets the failing Xlib call report its failure to the caller instead of the default handler
    // ending the process.
    IgnoredXErrors() : previous_(XSetErrorHandler(&ignore)) { }
    ~IgnoredXErrors() { XSetErrorHandler(previous_); }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    XErrorHandler previous_;
};

struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data) XFree(data);
    }
};

// A window's property of the given type; no data when it has none of that type.
struct WindowProperty {
    int format = 0;
    unsigned long count = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Reads up to longest 32-bit units from offset 0 without deleting the property. data is handed to
// the unique_ptr before the type check, so it is freed on every path. A property that is absent or
// of another type gives an empty result whose data is null.
WindowProperty window_property(Display* x, Window window, const char* name, Atom type, long longest)
{
    WindowProperty property;
    Atom actual = None;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, longest, False, type, &actual, &property.format,
                           &property.count, &left, &data) != Success)
        return {};
    property.data.reset(data);
    if (actual != type) return {};
    return property;
}

// The title as a window manager shows it: _NET_WM_NAME in UTF-8, else WM_NAME.
std::string window_name(Display* x, Window window)
{
    // With 8-bit UTF8_STRING data, count is in bytes, and 1024 units allow up to 4096 bytes of
    // title.
    const auto utf8 = window_property(x, window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False), 1024);
    if (utf8.data) return std::string(reinterpret_cast<const char*>(utf8.data.get()), utf8.count);
    char* legacy = nullptr;
    // XFetchName returns zero when WM_NAME is unset, which gives an empty name.
    if (!XFetchName(x, window, &legacy)) return {};
    const std::unique_ptr<char, XFreeDeleter> owned(legacy);
    return legacy ? legacy : "";
}

// Whether the window says it is a dialog, as a window manager reads it.
bool is_dialog(Display* x, Window window)
{
    // A window may list several types: it counts as a dialog when any of the up to 32 atoms read
    // is _NET_WM_WINDOW_TYPE_DIALOG.
    const auto types = window_property(x, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 32);
    if (!types.data || types.format != 32) return false;
    const Atom dialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const auto* atoms = reinterpret_cast<const Atom*>(types.data.get());
    return std::find(atoms, atoms + types.count, dialog) != atoms + types.count;
}

// Compares against res_name, the instance half of WM_CLASS, which is what --classname matches;
// res_class is taken only so that it is freed.
bool has_client_class(Display* x, Window window, const std::string& client_class)
{
    XClassHint hint{};
    if (!XGetClassHint(x, window, &hint)) return false;
    const std::unique_ptr<char, XFreeDeleter> name(hint.res_name), klass(hint.res_class);
    return hint.res_name && client_class == hint.res_name;
}

// Walks the tree from window down, as "xdotool search --onlyvisible
// --classname" would, but passing by a window that goes during the walk.
// Each window's parent is asked after the window is seen mapped: a tray host
// takes an icon in before it maps it, so an icon listed under the root a
// moment earlier is not taken for a window of its own.
void collect_shown_windows(Display* x, Window root, Window window, const std::string& client_class,
                           std::vector<XWindow>& shown)
{
    // A failed attribute or tree query means the window has gone, and its whole subtree is
    // skipped.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, window, &a)) return;
    Window root_again = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root_again, &parent, &children, &count)) return;
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    XWindow w;
    Window ignored = None;
    // Only viewable windows of the class are recorded. Translating minus the border width gives
    // the outer corner in root coordinates, border included.
    if (a.map_state == IsViewable && has_client_class(x, window, client_class) &&
        XTranslateCoordinates(x, window, root, -a.border_width, -a.border_width, &w.x, &w.y, &ignored)) {
        w.id = hex_id(window);
        w.name = window_name(x, window);
        w.width = a.width;
        w.height = a.height;
        w.top_level = parent == root;
        w.dialog = is_dialog(x, window);
        shown.push_back(w);
    }
    // Recurses even when this window was not recorded, so a matching window under a non-matching
    // parent is still found.
    for (unsigned i = 0; i < count; ++i) collect_shown_windows(x, root, children[i], client_class, shown);
}

}  // namespace

// stdin is /dev/null and stdout truncates output_file; stderr is duplicated from fd 1, so both
// streams land in the same log.
BackgroundProcess::BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::optional<std::string>>& env,
                                     const std::filesystem::path& output_file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    auto env_texts = environment_with(env);
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);
    // posix_spawn returns the error number itself rather than setting errno, hence
    // strerror(spawned). The file actions are destroyed before the throw.
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));
}

BackgroundProcess::~BackgroundProcess()
{
    // running() reaps a child that has already ended, so only a live process is signalled.
    if (!running()) return;
    // Asked first, so that an X server removes its socket and lock file.
    kill(pid_, SIGTERM);
    // Allows up to 5 s for a graceful exit; after that, SIGKILL and a blocking waitpid reap the
    // child so that no zombie stays.
    if (wait_for_exit(std::chrono::seconds(5))) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

// A set exit_code_ marks the child as already reaped, and waitpid is not called again.
bool BackgroundProcess::running()
{
    if (exit_code_) return false;
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    // Any result other than 0, this child or an error, counts as ended; a child killed by a signal
    // records -1.
    exit_code_ = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

std::optional<int> BackgroundProcess::wait_for_exit(std::chrono::milliseconds timeout)
{
    // Polls every 25 ms and returns nullopt on timeout, else the recorded code.
    if (!wait_until([this] { return !running(); }, timeout)) return std::nullopt;
    return exit_code_;
}

// The condition is tested first, so one that is already true returns at once even with a zero
// timeout. The steady clock keeps wall-clock changes from moving the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

// Empty when all four tools are on PATH.
std::vector<std::string> TrayDesktop::missing_programs()
{
    std::vector<std::string> missing;
    for (const char* program : x_programs)
        if (!find_in_path(program)) missing.emplace_back(program);
    return missing;
}

// Whether the display's lock names `pid`: a display that accepts clients
// may be another test's, which took the number a moment before ours.
bool display_locked_by(int number, pid_t pid)
{
    // Xvfb writes its pid, space-padded, into /tmp/.Xn-lock, and operator>> skips that padding. A
    // missing or unreadable lock gives false.
    std::ifstream lock(std::filesystem::path("/tmp") / (".X" + std::to_string(number) + "-lock"));
    long owner = 0;
    return static_cast<bool>(lock >> owner) && owner == pid;
}

TrayDesktop::TrayDesktop(bool with_tray_host)
{
    // The first free display from :90 on; another test may take one between
    // the look and the start, so a server that ends at once means "try the next".
    for (int n = 90; n < 190 && !server_; ++n) {
        const auto socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + std::to_string(n));
        const auto lock = std::filesystem::path("/tmp") / (".X" + std::to_string(n) + "-lock");
        // A number whose socket or lock exists is taken already; at most 100 numbers, :90 to :189,
        // are tried.
        if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
        display_ = ":" + std::to_string(n);
        server_.emplace(
            program_path("Xvfb"),
            // Without -noreset the server restarts whenever its last client leaves,
            // refusing connections meanwhile.
            std::vector<std::string>{display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
            std::map<std::string, std::optional<std::string>>{}, logs_ / "xvfb.log");
        // Needs both checks: a display that accepts clients but whose lock names another pid
        // belongs to a server that won the race.
        const auto ours = [&] { return display_locked_by(n, server_->pid()) && accepts_clients(display_); };
        // Gives up on this number after 10 s or when our server has ended; reset stops a server
        // still running, and the empty server_ lets the loop go on to the next number.
        if (!wait_until([&] { return ours() || !server_->running(); }, 10s) || !server_->running()) server_.reset();
    }
    if (!server_) throw std::runtime_error("no X server could be started");
    if (!with_tray_host) return;

    // trayer as an opaque 32-pixel strip at the top right, as wide as its icons request.
    tray_host_.emplace(program_path("trayer"),
                       std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request",
                                                "--height", "32", "--transparent", "false"},
                       std::map<std::string, std::optional<std::string>>{{"DISPLAY", display_}}, logs_ / "trayer.log");
    if (!wait_until([&] { return tray_is_hosted(display_); }, 10s))
        throw std::runtime_error("trayer did not take the notification area: " + read_file_bytes(logs_ / "trayer.log"));
}

// The tray host is stopped while its display still exists, and the server only after it.
TrayDesktop::~TrayDesktop()
{
    tray_host_.reset();
    server_.reset();
}

// Runs the tool on this display with a 10 s limit and returns its stdout. A nonzero exit throws
// with the first argument and stderr, so args must not be empty.
std::string TrayDesktop::run_tool(const std::string& tool, const std::vector<std::string>& args) const
{
    ProcessOptions options;
    options.args = args;
    options.env = {{"DISPLAY", display_}};
    options.timeout = 10s;
    const auto result = run_process(program_path(tool), options);
    if (result.exit_code != 0)
        throw std::runtime_error(tool + " " + args.front() + " failed (" + std::to_string(result.exit_code) +
                                 "): " + result.err);
    return result.out;
}

std::vector<XWindow> TrayDesktop::shown_windows(const std::string& client_class) const
{
    // Declared before the connection, so the handler is in place while the display is open and
    // restored only after it is closed.
    const IgnoredXErrors windows_may_go;
    XConnection x(display_);
    if (!x.handle) throw std::runtime_error("cannot open display " + display_);
    const Window root = DefaultRootWindow(x.handle);
    std::vector<XWindow> shown;
    collect_shown_windows(x.handle, root, root, client_class, shown);
    return shown;
}

// Clicks button count times, 80 ms apart, at (x, y).
void TrayDesktop::click(int x, int y, int button, int count) const
{
    // No --sync: it waits forever when the pointer is already there. The
    // server handles the move before the click anyway.
    run_tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(count),
                         "--delay", "80", std::to_string(button)});
}

void TrayDesktop::move_pointer(int x, int y) const
{
    run_tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)});
}

// Creates the target directory first; "-window root" captures the whole 1024x768 screen.
void TrayDesktop::screenshot(const std::filesystem::path& file) const
{
    std::filesystem::create_directories(file.parent_path());
    run_tool("import", {"-window", "root", file.string()});
}

// window_id is in the "0x..." form that hex_id produces. Unlike screenshot, this does not create
// the directory.
void TrayDesktop::screenshot_window(const std::string& window_id, const std::filesystem::path& file) const
{
    run_tool("import", {"-window", window_id, file.string()});
}

// Sends the WM_DELETE_WINDOW protocol message, the same request a window manager's close button
// makes, and the client then decides whether to close. XFlush pushes it out before the connection
// closes.
void TrayDesktop::request_close(const std::string& window_id) const
{
    XConnection x(display_);
    if (!x.handle) throw std::runtime_error("cannot open display " + display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = hex_number(window_id);
    event.xclient.message_type = XInternAtom(x.handle, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x.handle, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.handle, event.xclient.window, False, NoEventMask, &event);
    XFlush(x.handle);
}

// Checked apart from the X tools, so that a suite needing notifications can skip on its own.
std::vector<std::string> NotificationService::missing_programs()
{
    std::vector<std::string> missing;
    for (const char* program : {"dbus-daemon", "dbus-send", "dunst"})
        if (!find_in_path(program)) missing.emplace_back(program);
    return missing;
}

NotificationService::NotificationService(const std::string& display)
{
    const auto bus_log = dir_ / "bus.log";
    // --print-address=1 writes the bus address to stdout, which is the bus log.
    bus_.emplace(program_path("dbus-daemon"), std::vector<std::string>{"--session", "--nofork", "--print-address=1"},
                 std::map<std::string, std::optional<std::string>>{{"DISPLAY", display}}, bus_log);
    wait_until(
        [&] {
            // Only a whole line: the address may be read while it is written.
            const std::string printed = read_file_bytes(bus_log);
            // Keeps text up to the last newline only; with none yet, rfind gives npos, and npos +
            // 1 wraps to 0, so nothing is read.
            std::istringstream lines(printed.substr(0, printed.rfind('\n') + 1));
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with("unix:")) bus_address_ = line;
            // Stops waiting early when the daemon has died, so the error below reports its log.
            return !bus_address_.empty() || !bus_->running();
        },
        10s);
    if (bus_address_.empty()) throw std::runtime_error("no session bus: " + read_file_bytes(bus_log));

    // The service's own settings, not the machine's: a notice stays 10 s, as
    // a desktop's normal one does by default, and its text begins with the
    // urgency it came with, for history() to tell.
    write_file_bytes(dir_ / "dunstrc",
                     "[global]\n    font = DejaVu Sans 10\n"
                     "[urgency_low]\n    timeout = 10\n    format = \"low: <b>%s</b>\\n%b\"\n"
                     "[urgency_normal]\n    timeout = 10\n    format = \"normal: <b>%s</b>\\n%b\"\n"
                     "[urgency_critical]\n    timeout = 10\n    format = \"critical: <b>%s</b>\\n%b\"\n");
    daemon_.emplace(program_path("dunst"), std::vector<std::string>{"-config", (dir_ / "dunstrc").string()},
                    std::map<std::string, std::optional<std::string>>{{"DISPLAY", display},
                                                                      {"DBUS_SESSION_BUS_ADDRESS", bus_address_}},
                    dir_ / "dunst.log");
    const std::vector<std::string> owner_asked = {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus.NameHasOwner",
                                                  "string:org.freedesktop.Notifications"};
    // Polls until the bus answers that org.freedesktop.Notifications has an owner, that is, until
    // dunst has taken the name.
    if (!wait_until([&] { return ask_bus(owner_asked).find("boolean true") != std::string::npos; }, 10s))
        throw std::runtime_error("dunst did not take the notification service: " + read_file_bytes(dir_ / "dunst.log"));
}

// The daemon is stopped before the bus it is connected to.
NotificationService::~NotificationService()
{
    daemon_.reset();
    bus_.reset();
}

// Returns the --print-reply text, whatever the exit code, unlike run_tool; callers look for
// strings in it.
std::string NotificationService::ask_bus(const std::vector<std::string>& call) const
{
    ProcessOptions options;
    options.args = {"--session", "--print-reply"};
    options.args.insert(options.args.end(), call.begin(), call.end());
    options.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    options.timeout = 10s;
    return run_process(program_path("dbus-send"), options).out;
}

void NotificationService::close_all() const
{
    ask_bus({"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
             "org.dunstproject.cmd0.NotificationCloseAll"});
}

// Each listed body begins with its urgency label, as the formats in the dunstrc written above set.
std::string NotificationService::history() const
{
    return ask_bus({"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                    "org.dunstproject.cmd0.NotificationListHistory"});
}
