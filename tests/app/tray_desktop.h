#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

#include <sys/types.h>

// A program left running while the test drives it; its output goes to a
// file. Killed if it is still running when the object goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env,
                      const std::filesystem::path& output_file);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit code (-1 when ended by a signal); nullopt if still running
    // after the timeout.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// Polls until the condition holds or the timeout passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A shown window, with its position on the screen.
struct XWindow {
    std::string id;  // "0x400006"
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool top_level = false;  // a direct child of the root window
    bool dialog = false;  // a message box, not the program's own window
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};

// A private X display (Xvfb), normally with a notification-area host
// (trayer), both ended when the object goes. Driven with xdotool, inspected over Xlib,
// photographed with ImageMagick.
class TrayDesktop {
public:
    // The X programs that are not installed, for a skip message; empty when
    // all are there.
    static std::vector<std::string> missing_programs();

    explicit TrayDesktop(bool with_tray_host = true);
    ~TrayDesktop();
    TrayDesktop(const TrayDesktop&) = delete;
    TrayDesktop& operator=(const TrayDesktop&) = delete;

    const std::string& display() const { return display_; }
    int screen_width() const { return 1024; }
    int screen_height() const { return 768; }

    // Mapped windows of the clients whose class is client_class.
    std::vector<XWindow> shown_windows(const std::string& client_class) const;

    void click(int x, int y, int button, int count = 1) const;
    void move_pointer(int x, int y) const;
    void screenshot(const std::filesystem::path& file) const;
    // One window's picture; a .ppm file holds nothing but the pixels.
    void screenshot_window(const std::string& window_id, const std::filesystem::path& file) const;
    // What a window manager sends when the title bar's close button is pressed.
    void request_close(const std::string& window_id) const;

private:
    std::string run_tool(const std::string& tool, const std::vector<std::string>& args) const;

    TempDir logs_;
    std::string display_;
    std::optional<BackgroundProcess> server_;
    std::optional<BackgroundProcess> tray_host_;
};

// A private session bus (dbus-daemon) with a real notification service on
// it (dunst) drawing on a display; both ended when the object goes.
class NotificationService {
public:
    // The programs that are not installed, for a skip message.
    static std::vector<std::string> missing_programs();

    explicit NotificationService(const std::string& display);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& bus_address() const { return bus_address_; }
    // The notices shown and gone, as dbus-send prints the service's answer.
    std::string history() const;
    // Closes every notice on screen, which puts it in the history.
    void close_all() const;

private:
    std::string ask_bus(const std::vector<std::string>& call) const;

    TempDir dir_;
    std::string bus_address_;
    std::optional<BackgroundProcess> bus_;
    std::optional<BackgroundProcess> daemon_;
};
