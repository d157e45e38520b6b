#pragma once

#include "sync/run_texts.h"
#include "sync/shell_controller.h"
#include "sync/status_window_layout.h"

#include <windows.h>
// after windows.h, which they need
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The main form on Windows: a hidden window whose only presence is the
// notification-area icon and its menu. It draws what its controller asks and
// passes its timer's ticks and the user's choices on.
//
// The run goes on a thread of its own: a loop the system runs on the
// window's thread (moving or sizing the window, its system menu) would hold
// a run that shared it. The run draws through the window's thread, and the
// user's input waits for the run's next dispatch, as it did when both
// shared one thread.
class TfrmPrincipal : public ShellView {
public:
    // The icon's messages: WM_USER + 1.
    static constexpr UINT Wm_iconTray = WM_USER + 1;

    TfrmPrincipal();
    ~TfrmPrincipal() override;
    TfrmPrincipal(const TfrmPrincipal&) = delete;
    TfrmPrincipal& operator=(const TfrmPrincipal&) = delete;

    HWND handle() const { return window_; }

    HWND pnlPri = nullptr;
    HWND btnConfig = nullptr;
    HWND lblStatus = nullptr;
    HWND memotmp = nullptr;
    // Under lblStatus: what the run is doing, in the user's words.
    HWND lblProgresso = nullptr;
    // The products skipped, the most recent ones; shown once there is one.
    HWND lblIgnorados = nullptr;
    HWND lstIgnorados = nullptr;
    HMENU PopupMenu1 = nullptr;
    NOTIFYICONDATAW trayIconData{};

    // Serves the window's messages until the controller asks to leave;
    // returns the exit code it gave.
    int message_loop();
    // Returns once no run is going; the program ends only after its run.
    void wait_for_the_run();

    void FormCreate();
    void timerImportTimer();
    void sairClick();
    void restauraClick();

    void show_progress(const RunProgress& progress) override;
    void show_skipped(const SkippedProduct& product) override;
    void show_outcome(const RunEnd& end) override;
    void dispatch_messages() override;
    void show_failure_box(const std::u16string& message) override;
    void arm_timer() override;
    void disarm_timer() override;
    bool raise_end_notice(const EndNotice& notice) override;
    void leave_message_loop(int exit_code) override;
    void open_with_desktop(const std::u16string& path) override;
    void show_start_failed() override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    void FormActivate();
    void build_status_window();
    void lay_out_for_dpi();
    int scaled(int pixels_at_96_dpi) const;
    void place(HWND control, const ControlPlace& at_96_dpi) const;
    SIZE frame_for_client(const WindowSize& at_96_dpi) const;
    static int system_dpi();
    void build_tray_menu();
    void add_tray_icon();
    void remove_tray_icon();
    void end_notice_gone();
    void open_tray_menu();
    void cancel_tray_menu() const;
    void close_tray_menu();
    void leave(int exit_code);
    void show_run_text(const std::u16string& text);
    void redraw_progress();
    void show_progress_text(const std::u16string& text);
    void paint_now();
    void grow_for_skip_list();
    void widen_skip_list_for(const std::u16string& line);
    int skip_list_text_width(std::wstring_view line) const;
    void build_tips();
    HWND new_tip_window() const;
    void build_gear_tip();
    void build_skip_tip();
    TTTOOLINFOW tool_on_window() const;
    static LRESULT CALLBACK skip_list_procedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR form);
    void tip_skip_at(POINT pointer);
    void hide_skip_tip();
    void tip_skip_at_pointer();
    bool skip_list_shows_its_end() const;
    void draw_skipped(const SkippedProduct& product);
    bool show_balloon(const EndNotice& notice);
    void on_window_thread(const std::function<void()>& draw);
    void to_controller(std::function<void()> input);
    void serve_queued_input();
    void run_ended();

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HICON icon_ = nullptr;
    HICON small_icon_ = nullptr;  // loaded at its size: ours to destroy, unlike icon_
    int dpi_ = 96;
    HICON settings_picture_ = nullptr;
    bool tray_icon_added_ = false;
    bool end_notice_shown_ = false;  // its balloon keeps the process
    bool shown_before_ = false;
    bool start_failed_ = false;
    std::optional<RunProgress> last_progress_;  // the run's, while it goes
    bool skip_list_shown_ = false;
    long long skipped_total_ = 0;
    HWND gear_tip_ = nullptr;
    // A reason longer than the list is wide, shown whole under its line
    // while the pointer rests on it.
    HWND skip_tip_ = nullptr;
    std::wstring skip_tip_text_;  // the tip reads it while it shows
    LRESULT tipped_skip_ = -1;
    // The tray menu's thread, while it is open. It shares only this with
    // the form, which a menu that never closes may outlive.
    struct TrayMenu {
        std::atomic<bool> open = false;
        std::atomic<HWND> owner = nullptr;  // the menu's window, while it tracks
    };
    std::shared_ptr<TrayMenu> tray_menu_ = std::make_shared<TrayMenu>();
    std::thread menu_thread_;
    static void track_tray_menu(std::shared_ptr<TrayMenu> menu, HMENU items, HWND window, POINT at);
    DWORD window_thread_ = 0;
    std::thread run_thread_;
    bool run_going_ = false;  // from the tick that starts it to its end, on the window's thread
    std::mutex input_mutex_;
    std::vector<std::function<void()>> queued_input_;  // for the run's next dispatch
    static constexpr int no_exit = -1;
    std::atomic<int> exit_after_run_ = no_exit;  // a quit asked for while the run goes
    bool leaving_ = false;  // the loop is left once control comes back to it
    int exit_code_ = 0;
};
