#include "app/win32/ufrmPrincipal.h"

#include "app/win32/application_title.h"
#include "app/win32/failure_box.h"
#include "app/win32/resources.h"
#include "sync/run_texts.h"
#include "util/shell_texts.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace {

constexpr wchar_t window_class_name[] = L"TfrmPrincipal";
constexpr UINT_PTR timerImport = 1;
constexpr UINT_PTR end_notice_timer = 2;
constexpr UINT_PTR progress_clock_timer = 3;  // each second while a run goes
constexpr UINT timer_interval_ms = 1000;
constexpr UINT restaura = 1;
constexpr UINT sair = 2;
constexpr UINT open_log = 3;  // btnConfig's
// lParam: the std::function to call on the window's thread.
constexpr UINT wm_on_window_thread = WM_APP + 1;
constexpr UINT wm_run_ended = WM_APP + 2;
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;

const wchar_t* wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

const wchar_t* wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

// Into one of the icon's fixed text fields; the texts' own rules keep them
// within it, and nothing longer is ever written past its end.
template <std::size_t N> void copy_into(wchar_t (&field)[N], const std::u16string& text)
{
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, field);
    field[length] = L'\0';
}

HWND child(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int left, int top, int width,
           int height)
{
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

void register_window_class()
{
    static const ATOM atom = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;  // replaced per window once its object is known
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        window_class.lpszClassName = window_class_name;
        return RegisterClassExW(&window_class);
    }();
    (void)atom;
}

}  // namespace

TfrmPrincipal::TfrmPrincipal()
{
    register_window_class();
    window_thread_ = GetCurrentThreadId();
    dpi_ = system_dpi();
    const SIZE size = frame_for_client(status_window_layout.window);
    window_ = CreateWindowExW(0, window_class_name, wide(window_caption), window_style, CW_USEDEFAULT, CW_USEDEFAULT,
                              size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window_) throw std::runtime_error("Cannot create the main window");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TfrmPrincipal::window_procedure));
    build_status_window();
    build_tray_menu();
    FormCreate();
}

TfrmPrincipal::~TfrmPrincipal()
{
    // Left behind, the icon would stay in the notification area until the
    // mouse passes over it. Messages sent while the window goes must not
    // reach a form that is half destroyed.
    remove_tray_icon();
    close_tray_menu();
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (PopupMenu1 && !tray_menu_->open) DestroyMenu(PopupMenu1);  // else a menu left open still holds it
    if (font_) DeleteObject(font_);
    if (settings_picture_) DestroyIcon(settings_picture_);
    if (small_icon_ && small_icon_ != icon_) DestroyIcon(small_icon_);
}

int TfrmPrincipal::system_dpi()
{
    const HDC screen = GetDC(nullptr);
    const int pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixels_per_inch > 0 ? pixels_per_inch : 96;
}

void TfrmPrincipal::build_status_window()
{
    pnlPri = child(window_, L"STATIC", L"", 0, 0, 0, 0, 0);
    // The window's, not the panel's: a static panel would keep its clicks.
    btnConfig = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_ICON | BS_FLAT, 0, 0, 0,
                                0, window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(open_log)),
                                GetModuleHandleW(nullptr), nullptr);
    lblStatus = child(pnlPri, L"STATIC", wide(status_caption), 0, 0, 0, 0, 0);
    // An outcome may hold an ampersand (a URL's query), which is no mnemonic.
    lblProgresso = child(pnlPri, L"STATIC", wide(waiting_caption), SS_NOPREFIX, 0, 0, 0, 0);
    memotmp = child(window_, L"EDIT", L"", ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER, 0, 0, 0, 0);
    lblIgnorados = child(window_, L"STATIC", wide(skip_list_caption), 0, 0, 0, 0, 0);
    lstIgnorados =
        child(window_, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0);
    ShowWindow(lblIgnorados, SW_HIDE);
    ShowWindow(lstIgnorados, SW_HIDE);
    build_tips();
    lay_out_for_dpi();
}

void TfrmPrincipal::build_tips()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    build_gear_tip();
    build_skip_tip();
}

HWND TfrmPrincipal::new_tip_window() const
{
    // Always: the window is seldom the active one while a run goes.
    return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The gear says what it opens, as the Qt shell's does.
void TfrmPrincipal::build_gear_tip()
{
    gear_tip_ = new_tip_window();
    TTTOOLINFOW tool = tool_on_window();
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.uId = reinterpret_cast<UINT_PTR>(btnConfig);
    tool.lpszText = const_cast<wchar_t*>(wide(open_log_hint));
    SendMessageW(gear_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// A tracking tip, placed by us under the line the pointer rests on: a plain
// one belongs to the whole list and would not follow from line to line.
void TfrmPrincipal::build_skip_tip()
{
    skip_tip_ = new_tip_window();
    if (!skip_tip_) return;  // the list still scrolls to a reason's end
    TTTOOLINFOW tool = tool_on_window();
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(skip_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SetWindowSubclass(lstIgnorados, &TfrmPrincipal::skip_list_procedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

// A tip's tool on the window; the skip tip's one tool is known by that alone.
TTTOOLINFOW TfrmPrincipal::tool_on_window() const
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    return tool;
}

LRESULT CALLBACK TfrmPrincipal::skip_list_procedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                    DWORD_PTR form)
{
    auto* self = reinterpret_cast<TfrmPrincipal*>(form);
    switch (message) {
    case WM_MOUSEMOVE: self->tip_skip_at({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); break;
    case WM_MOUSELEAVE:
    case WM_MOUSEWHEEL:
    case WM_VSCROLL:
    case WM_HSCROLL: self->hide_skip_tip(); break;
    case WM_NCDESTROY: RemoveWindowSubclass(list, &TfrmPrincipal::skip_list_procedure, 0); break;
    default: break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

void TfrmPrincipal::tip_skip_at(POINT pointer)
{
    if (!skip_tip_) return;
    const LRESULT hit = SendMessageW(lstIgnorados, LB_ITEMFROMPOINT, 0, MAKELPARAM(pointer.x, pointer.y));
    const LRESULT item = LOWORD(hit);
    if (HIWORD(hit) != 0) return hide_skip_tip();  // below the last line
    if (item == tipped_skip_) return;
    hide_skip_tip();
    const LRESULT length = SendMessageW(lstIgnorados, LB_GETTEXTLEN, static_cast<WPARAM>(item), 0);
    if (length == LB_ERR) return;
    skip_tip_text_.assign(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(lstIgnorados, LB_GETTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(skip_tip_text_.data()));
    skip_tip_text_.resize(static_cast<std::size_t>(length));
    RECT list{}, line{};
    GetClientRect(lstIgnorados, &list);
    if (skip_list_text_width(skip_tip_text_) <= list.right) return;  // whole in view already
    SendMessageW(lstIgnorados, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&line));
    POINT under{0, line.bottom + scaled(2)};
    ClientToScreen(lstIgnorados, &under);

    TTTOOLINFOW tool = tool_on_window();
    tool.lpszText = skip_tip_text_.data();
    SendMessageW(skip_tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(skip_tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(under.x, under.y));
    SendMessageW(skip_tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    tipped_skip_ = item;
    TRACKMOUSEEVENT leaving{sizeof leaving, TME_LEAVE, lstIgnorados, 0};
    TrackMouseEvent(&leaving);
}

void TfrmPrincipal::tip_skip_at_pointer()
{
    POINT pointer{};
    RECT list{};
    GetCursorPos(&pointer);
    ScreenToClient(lstIgnorados, &pointer);
    GetClientRect(lstIgnorados, &list);
    if (PtInRect(&list, pointer)) tip_skip_at(pointer);
}

void TfrmPrincipal::hide_skip_tip()
{
    if (tipped_skip_ < 0) return;
    TTTOOLINFOW tool = tool_on_window();
    SendMessageW(skip_tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    tipped_skip_ = -1;
}

// The window is drawn in the monitor's own pixels (the manifest declares
// per-monitor awareness): every size is given at 96 dots per inch and
// scaled, and again whenever the window moves to a monitor of another scale.
void TfrmPrincipal::lay_out_for_dpi()
{
    const auto& layout = status_window_layout;
    if (font_) DeleteObject(font_);
    font_ =
        CreateFontW(-MulDiv(layout.font_points, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, wide(layout.font_face));
    if (settings_picture_) DestroyIcon(settings_picture_);
    const int picture = scaled(layout.config_picture);
    settings_picture_ = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_BTNCONFIG), IMAGE_ICON, picture, picture, 0));
    SendMessageW(btnConfig, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(settings_picture_));

    RECT client;
    GetClientRect(window_, &client);
    MoveWindow(pnlPri, 0, 0, client.right, client.bottom, FALSE);
    place(btnConfig, layout.config_button);
    place(lblStatus, layout.status_label);
    place(lblProgresso, skip_list_shown_ ? layout.grown_progress_label : layout.progress_label);
    place(memotmp, layout.memo);
    place(lblIgnorados, layout.skip_caption);
    place(lstIgnorados, layout.skip_list);
    for (HWND control :
         {pnlPri, btnConfig, lblStatus, lblProgresso, memotmp, lblIgnorados, lstIgnorados, gear_tip_, skip_tip_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Wrapped at the list's width, under the line it tells.
    SendMessageW(skip_tip_, TTM_SETMAXTIPWIDTH, 0, scaled(layout.skip_list.width));
    InvalidateRect(window_, nullptr, TRUE);
}

int TfrmPrincipal::scaled(int pixels_at_96_dpi) const
{
    return MulDiv(pixels_at_96_dpi, dpi_, 96);
}

void TfrmPrincipal::place(HWND control, const ControlPlace& at_96_dpi) const
{
    MoveWindow(control, scaled(at_96_dpi.left), scaled(at_96_dpi.top), scaled(at_96_dpi.width),
               scaled(at_96_dpi.height), FALSE);
}

// Sizes are of the client area, as the Qt shell's are, so that the controls
// fit whatever the frame takes.
SIZE TfrmPrincipal::frame_for_client(const WindowSize& at_96_dpi) const
{
    RECT frame{0, 0, scaled(at_96_dpi.width), scaled(at_96_dpi.height)};
    AdjustWindowRectEx(&frame, window_style, FALSE, 0);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void TfrmPrincipal::build_tray_menu()
{
    PopupMenu1 = CreatePopupMenu();
    AppendMenuW(PopupMenu1, MF_STRING, restaura, wide(restore_menu_caption));
    AppendMenuW(PopupMenu1, MF_SEPARATOR, 0, nullptr);  // N1
    AppendMenuW(PopupMenu1, MF_STRING, sair, wide(quit_menu_caption));
}

void TfrmPrincipal::FormCreate()
{
    disarm_timer();
    icon_ = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    // The notification area and the caption take the small size: an image
    // of that size from the icon file, not the large one shrunk.
    small_icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    if (!small_icon_) small_icon_ = icon_;
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    copy_into(trayIconData.szTip, tray_tip_text(application_title()));
    add_tray_icon();
    // The window stays hidden: nothing shows it until the user asks.
    arm_timer();
}

// With the tip it has now: added again after the taskbar restarts, it
// keeps the run's progress.
void TfrmPrincipal::add_tray_icon()
{
    trayIconData.cbSize = sizeof trayIconData;
    trayIconData.hWnd = window_;
    trayIconData.uID = 0;
    trayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData.uCallbackMessage = Wm_iconTray;
    trayIconData.hIcon = small_icon_;
    // Without a notification area there is no icon, and the run goes on. An
    // icon that is there already refuses a second add, and must still go.
    if (Shell_NotifyIconW(NIM_ADD, &trayIconData)) tray_icon_added_ = true;
}

void TfrmPrincipal::remove_tray_icon()
{
    if (!tray_icon_added_) return;
    trayIconData.uFlags = 0;
    Shell_NotifyIconW(NIM_DELETE, &trayIconData);
    tray_icon_added_ = false;
}

void TfrmPrincipal::arm_timer()
{
    on_window_thread([&] { SetTimer(window_, timerImport, timer_interval_ms, nullptr); });
}

void TfrmPrincipal::disarm_timer()
{
    on_window_thread([&] { KillTimer(window_, timerImport); });
}

LRESULT CALLBACK TfrmPrincipal::window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TfrmPrincipal*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    return form->WndProc(message, wParam, lParam);
}

LRESULT TfrmPrincipal::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Sent to every top-level window when the taskbar starts again (after
    // Explorer restarted), which has forgotten every icon.
    static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    if (message == taskbar_created && taskbar_created != 0) {
        add_tray_icon();
        return 0;
    }
    switch (message) {
    case wm_on_window_thread: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return 0;
    case wm_run_ended: run_ended(); return 0;
    case Wm_iconTray:
        if (lParam == WM_LBUTTONDBLCLK) restauraClick();
        if (lParam == WM_RBUTTONDOWN) open_tray_menu();
        if ((lParam == NIN_BALLOONTIMEOUT || lParam == NIN_BALLOONUSERCLICK) && end_notice_shown_) end_notice_gone();
        break;
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == restaura) restauraClick();
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == sair) sairClick();
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == open_log)
            to_controller([this] { controller_->log_chosen(); });
        break;
    case WM_TIMER:
        if (wParam == timerImport) timerImportTimer();
        if (wParam == end_notice_timer) end_notice_gone();
        if (wParam == progress_clock_timer) redraw_progress();
        return 0;
    case WM_DESTROY: remove_tray_icon(); break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) FormActivate();
        break;
    case WM_SIZE: MoveWindow(pnlPri, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE); break;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        lay_out_for_dpi();
        return 0;
    }
    case WM_CLOSE:
        // The close button ends the program at once, pending messages
        // undispatched; a run in progress still finishes first.
        leave_message_loop(0);
        return 0;
    default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// A menu holds its thread in its own loop until it closes. The run shares
// the window's thread, so the menu gets a thread and a window of its own:
// the run goes on meanwhile, and the item chosen comes back as the
// window's command.
void TfrmPrincipal::open_tray_menu()
{
    if (tray_menu_->open) return;
    if (menu_thread_.joinable()) menu_thread_.join();
    POINT cursor{};
    GetCursorPos(&cursor);
    // The click gave this thread the right to bring a window forward; the
    // menu's needs it, or a click elsewhere would not close the menu.
    AllowSetForegroundWindow(ASFW_ANY);
    tray_menu_->open = true;
    menu_thread_ = std::thread(&TfrmPrincipal::track_tray_menu, tray_menu_, PopupMenu1, window_, cursor);
}

// On the menu's thread, which touches nothing of the form but `menu`.
void TfrmPrincipal::track_tray_menu(std::shared_ptr<TrayMenu> menu, HMENU items, HWND window, POINT at)
{
    const HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    menu->owner = owner;
    SetForegroundWindow(owner);
    const auto chosen = static_cast<UINT>(
        TrackPopupMenu(items, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    menu->owner = nullptr;
    DestroyWindow(owner);
    if (chosen != 0) PostMessageW(window, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    menu->open = false;
}

// Closes an open tray menu; its thread then ends by itself.
void TfrmPrincipal::cancel_tray_menu() const
{
    if (const HWND owner = tray_menu_->owner) PostMessageW(owner, WM_CANCELMODE, 0, 0);
}

// A menu still open when the program ends is closed, so that its thread
// ends with the form; one that will not close is left to the process's end.
void TfrmPrincipal::close_tray_menu()
{
    if (!menu_thread_.joinable()) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (tray_menu_->open && std::chrono::steady_clock::now() < give_up) {
        cancel_tray_menu();
        Sleep(10);
    }
    if (tray_menu_->open)
        menu_thread_.detach();
    else
        menu_thread_.join();
}

void TfrmPrincipal::restauraClick()
{
    if (start_failed_) return;  // nothing to show over the box
    // Centred on the first show only; after that the window stays where the
    // user put it.
    if (!shown_before_) {
        RECT work{}, frame{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(window_, &frame);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        shown_before_ = true;
    }
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
}

void TfrmPrincipal::show_progress(const RunProgress& progress)
{
    on_window_thread([&] {
        last_progress_ = progress;
        SetTimer(window_, progress_clock_timer, 1000, nullptr);
        show_progress_text(progress_text(progress));
    });
}

// The window's thread is free while the run waits for a page: the time
// since the import began runs on meanwhile.
void TfrmPrincipal::redraw_progress()
{
    if (last_progress_) show_run_text(progress_text_at(*last_progress_, std::chrono::steady_clock::now()));
}

void TfrmPrincipal::show_progress_text(const std::u16string& text)
{
    show_run_text(text);
    copy_into(trayIconData.szTip, tray_tip_with_progress(application_title(), text));
    trayIconData.uFlags = NIF_TIP;
    if (tray_icon_added_) Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}

// Broken between phrases where the label is too narrow, never inside one.
void TfrmPrincipal::show_run_text(const std::u16string& text)
{
    RECT label{};
    GetClientRect(lblProgresso, &label);
    const HDC context = GetDC(lblProgresso);
    const HGDIOBJ previous = SelectObject(context, font_);
    const auto fits = [&](std::u16string_view line) {
        SIZE extent{};
        GetTextExtentPoint32W(context, reinterpret_cast<const wchar_t*>(line.data()), static_cast<int>(line.size()),
                              &extent);
        return extent.cx <= label.right;
    };
    const std::u16string broken = broken_between_phrases(text, fits);
    SelectObject(context, previous);
    ReleaseDC(lblProgresso, context);
    SetWindowTextW(lblProgresso, wide(broken));
    paint_now();
}

// Painted now, or nothing of it would be seen while the run blocks until its
// next dispatch. Painting serves no user input.
void TfrmPrincipal::paint_now()
{
    if (IsWindowVisible(window_)) RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TfrmPrincipal::show_skipped(const SkippedProduct& product)
{
    on_window_thread([&] { draw_skipped(product); });
}

void TfrmPrincipal::draw_skipped(const SkippedProduct& product)
{
    if (!skip_list_shown_) grow_for_skip_list();
    // The lines move under a pointer that does not: a tip shown follows it
    // to the line now under it.
    const bool tipping = tipped_skip_ >= 0;
    hide_skip_tip();
    const std::u16string line = skipped_text(product);
    const bool following = skip_list_shows_its_end();
    const LRESULT top = SendMessageW(lstIgnorados, LB_GETTOPINDEX, 0, 0);
    SendMessageW(lstIgnorados, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(line)));
    widen_skip_list_for(line);
    LRESULT dropped = 0;
    for (; static_cast<std::size_t>(SendMessageW(lstIgnorados, LB_GETCOUNT, 0, 0)) > shown_skips_capacity; ++dropped)
        SendMessageW(lstIgnorados, LB_DELETESTRING, 0, 0);
    ++skipped_total_;
    SetWindowTextW(lblIgnorados, wide(skip_list_caption_text(skipped_total_)));
    // Scrolled up by the operator, the list keeps the lines being read.
    const LRESULT count = SendMessageW(lstIgnorados, LB_GETCOUNT, 0, 0);
    SendMessageW(lstIgnorados, LB_SETTOPINDEX, following ? count - 1 : std::max<LRESULT>(0, top - dropped), 0);
    // Drawn whole: a list scrolled by its own copying of the lines it shows
    // kept, under Wine, the lines of a view it had left.
    InvalidateRect(lstIgnorados, nullptr, FALSE);
    paint_now();
    if (tipping) tip_skip_at_pointer();
}

// Whether the list's last line is in view, as it is until the operator
// scrolls up.
bool TfrmPrincipal::skip_list_shows_its_end() const
{
    const LRESULT count = SendMessageW(lstIgnorados, LB_GETCOUNT, 0, 0);
    const LRESULT top = SendMessageW(lstIgnorados, LB_GETTOPINDEX, 0, 0);
    const LRESULT item_height = SendMessageW(lstIgnorados, LB_GETITEMHEIGHT, 0, 0);
    RECT client{};
    GetClientRect(lstIgnorados, &client);
    const LRESULT rows = item_height > 0 ? std::max<LRESULT>(1, client.bottom / item_height) : 1;
    return top + rows >= count;
}

// A database's message is longer than the list is wide: the list scrolls to
// its end instead of cutting it.
void TfrmPrincipal::widen_skip_list_for(const std::u16string& line)
{
    const LRESULT width = skip_list_text_width({wide(line), line.size()}) + scaled(8);
    if (width > SendMessageW(lstIgnorados, LB_GETHORIZONTALEXTENT, 0, 0))
        SendMessageW(lstIgnorados, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0);
}

int TfrmPrincipal::skip_list_text_width(std::wstring_view line) const
{
    const HDC list = GetDC(lstIgnorados);
    const HGDIOBJ previous = SelectObject(list, font_);
    SIZE extent{};
    GetTextExtentPoint32W(list, line.data(), static_cast<int>(line.size()), &extent);
    SelectObject(list, previous);
    ReleaseDC(lstIgnorados, list);
    return extent.cx;
}

// The list takes the memo's place, which the small window never showed;
// a window on screen keeps its centre where it was. Minimised or maximised,
// it grows where it will be restored.
void TfrmPrincipal::grow_for_skip_list()
{
    skip_list_shown_ = true;
    ShowWindow(memotmp, SW_HIDE);
    ShowWindow(lblIgnorados, SW_SHOWNA);
    ShowWindow(lstIgnorados, SW_SHOWNA);
    const SIZE size = frame_for_client(status_window_layout.grown_window);
    if (IsWindowVisible(window_)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window_, &placement);
        RECT& place = placement.rcNormalPosition;
        place.left = (place.left + place.right - size.cx) / 2;
        place.top = (place.top + place.bottom - size.cy) / 2;
        place.right = place.left + size.cx;
        place.bottom = place.top + size.cy;
        placement.showCmd = SW_SHOWNA;  // in the state it is in, not activated
        SetWindowPlacement(window_, &placement);
    } else {
        SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    lay_out_for_dpi();
}

void TfrmPrincipal::show_outcome(const RunEnd& end)
{
    on_window_thread([&] {
        KillTimer(window_, progress_clock_timer);
        last_progress_.reset();
        SetWindowTextW(memotmp, wide(end.outcome));
        show_run_text(outcome_status_text(end));
    });
}

// The balloon belongs to the icon, which goes with the process: the process
// stays until the balloon's time is over or the operator clicks it, at most
// end_notice_hold, and the icon goes then. The system's own timeout is
// asked for the same.
bool TfrmPrincipal::raise_end_notice(const EndNotice& notice)
{
    bool raised = false;
    on_window_thread([&] { raised = show_balloon(notice); });
    return raised;
}

bool TfrmPrincipal::show_balloon(const EndNotice& notice)
{
    if (!tray_icon_added_) return false;
    trayIconData.uFlags = NIF_INFO;
    trayIconData.dwInfoFlags = notice.failed ? NIIF_ERROR : NIIF_WARNING;
    const auto hold_ms = std::chrono::duration_cast<std::chrono::milliseconds>(end_notice_hold).count();
    trayIconData.uTimeout = static_cast<UINT>(hold_ms);
    copy_into(trayIconData.szInfoTitle, notice.title);
    copy_into(trayIconData.szInfo, notice.text);
    if (!Shell_NotifyIconW(NIM_MODIFY, &trayIconData)) return false;
    end_notice_shown_ = true;
    SetTimer(window_, end_notice_timer, static_cast<UINT>(hold_ms), nullptr);
    return true;
}

void TfrmPrincipal::end_notice_gone()
{
    KillTimer(window_, end_notice_timer);
    end_notice_shown_ = false;
    remove_tray_icon();
    to_controller([this] { controller_->end_notice_gone(); });
}

void TfrmPrincipal::dispatch_messages()
{
    if (GetCurrentThreadId() != window_thread_) return serve_queued_input();
    MSG message;
    bool quit = false;
    WPARAM exit_code = 0;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // A quit asked for meanwhile belongs to the main loop: keep it.
            quit = true;
            exit_code = message.wParam;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (quit) PostQuitMessage(static_cast<int>(exit_code));
}

void TfrmPrincipal::show_failure_box(const std::u16string& message)
{
    on_window_thread([&] { ::show_failure_box(window_, application_title(), error_box_text(message)); });
}

// Asked for while the run goes, the loop is left once the run has ended.
void TfrmPrincipal::leave_message_loop(int exit_code)
{
    if (GetCurrentThreadId() != window_thread_ || run_going_)
        exit_after_run_ = exit_code;
    else
        leave(exit_code);
}

// On the window's thread, wherever it is: a loop the system runs there (a
// menu, moving or sizing the window) would keep it, and a quit message
// with it (a menu's loop dispatches it to nobody), until the user ended
// that loop. The main loop reads the flag after each message instead, and
// every such loop is ended: the menus, a move or size (WM_CANCELMODE
// releases its capture on Windows; under Wine only a quit ends it).
void TfrmPrincipal::leave(int exit_code)
{
    exit_code_ = exit_code;
    leaving_ = true;
    cancel_tray_menu();
    EndMenu();
    SendMessageW(window_, WM_CANCELMODE, 0, 0);
    PostQuitMessage(exit_code);
}

int TfrmPrincipal::message_loop()
{
    MSG message{};
    while (!leaving_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return leaving_ ? exit_code_ : static_cast<int>(message.wParam);
}

void TfrmPrincipal::open_with_desktop(const std::u16string& path)
{
    on_window_thread([&] { ShellExecuteW(window_, L"open", wide(path), nullptr, nullptr, SW_SHOWNORMAL); });
}

void TfrmPrincipal::FormActivate()
{
    to_controller([this] { controller_->window_activated(); });
}

// A tick while the run goes is input like any other: the run drops it, as
// it always has.
void TfrmPrincipal::timerImportTimer()
{
    if (!controller_) return;
    if (run_going_) return to_controller([this] { controller_->timer_ticked(); });
    run_going_ = true;
    run_thread_ = std::thread([this] {
        controller_->timer_ticked();
        PostMessageW(window_, wm_run_ended, 0, 0);
    });
}

void TfrmPrincipal::run_ended()
{
    run_thread_.join();
    run_going_ = false;
    serve_queued_input();
    if (const int exit_code = exit_after_run_.exchange(no_exit); exit_code != no_exit) leave(exit_code);
}

// The run may be drawing through this thread meanwhile: its calls, and the
// message that says it has ended, are served until then.
void TfrmPrincipal::wait_for_the_run()
{
    while (run_going_) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (run_going_) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The run's drawing, done by the window's thread: sent, it waits for the
// window's thread, which serves it even inside a loop of the system's. What
// it throws is thrown again on the run's thread, never through the window's.
void TfrmPrincipal::on_window_thread(const std::function<void()>& draw)
{
    if (GetCurrentThreadId() == window_thread_) return draw();
    std::exception_ptr failure;
    const std::function<void()> guarded = [&] {
        try {
            draw();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    SendMessageW(window_, wm_on_window_thread, 0, reinterpret_cast<LPARAM>(&guarded));
    if (failure) std::rethrow_exception(failure);
}

// Input while the run goes waits for its next dispatch, on its thread; the
// controller takes any other at once.
void TfrmPrincipal::to_controller(std::function<void()> input)
{
    if (!controller_) return;
    if (!run_going_) return input();
    const std::lock_guard lock(input_mutex_);
    queued_input_.push_back(std::move(input));
}

void TfrmPrincipal::serve_queued_input()
{
    std::vector<std::function<void()>> input;
    {
        const std::lock_guard lock(input_mutex_);
        input.swap(queued_input_);
    }
    for (const auto& served : input) served();
}

// A start that failed has nothing to finish: the process ends at once,
// its box with it, and its icon first.
void TfrmPrincipal::sairClick()
{
    if (start_failed_) {
        remove_tray_icon();
        ExitProcess(1);
    }
    to_controller([this] { controller_->quit_chosen(); });
}

void TfrmPrincipal::show_start_failed()
{
    start_failed_ = true;
    disarm_timer();
    EnableMenuItem(PopupMenu1, restaura, MF_BYCOMMAND | MF_GRAYED);
    copy_into(trayIconData.szTip, start_failed_tip_text(application_title()));
    trayIconData.uFlags = NIF_TIP;
    if (tray_icon_added_) Shell_NotifyIconW(NIM_MODIFY, &trayIconData);
}
