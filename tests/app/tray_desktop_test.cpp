// The importer on a desktop: a private X server with a notification-area
// host, the built executable as a process, driven with the mouse as a user
// would. Screenshots land in the build folder for a reviewer to look at.
#include "app/tray_desktop.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/test_service.h"
#include "sync/status_window_layout.h"
#include "tools/quintara_service.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

const std::string token = "bandeja";
const std::string utf8_bom = "\xEF\xBB\xBF";
const std::string window_title = "Leitura de balanca";
const std::filesystem::path screenshot_dir = TRAY_SCREENSHOT_DIR;

class TrayDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The embedded database engine and the importer take the code page
        // from the locale.
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
    }

    void SetUp() override
    {
        const auto missing = TrayDesktop::missing_programs();
        if (!missing.empty()) {
            std::string names;
            for (const auto& m : missing) names += " " + m;
            GTEST_SKIP() << "X test tools are not installed:" << names
                         << " (Debian packages xvfb trayer xdotool x11-utils imagemagick)";
        }
        desktop.emplace();
    }

    // A catalogue served slowly enough that the run lasts a few seconds,
    // into a fresh database.
    void serve_slow_catalogue(int pages, std::chrono::milliseconds per_page)
    {
        database.emplace();
        ServiceOptions options;
        options.catalogue.products = static_cast<std::size_t>(pages) * page_size;
        options.expected_token = token;
        service.emplace(std::move(options));
        service->delay(QuintaraService::products_path, per_page);
        write_request();
    }

    // A catalogue with products the database refuses, served at once: the
    // run ends with a notice.
    void serve_catalogue_with_skips()
    {
        database.emplace();
        ServiceOptions options;
        options.catalogue.products = 30;
        options.catalogue.bad = 3;
        options.expected_token = token;
        service.emplace(std::move(options));
        write_request();
    }

    void write_request()
    {
        write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=" + token +
                                                        "\r\npathBancoDados=" + database_name() +
                                                        "\r\nReg_por_trafego=" + std::to_string(page_size) + "\r\n");
    }

    std::string database_name() const { return database ? database->file.string() : (dir / "sem_banco.fdb").string(); }

    using Environment = std::map<std::string, std::optional<std::string>>;

    void start_importer(const Environment& extra = {})
    {
        // No session bus, so no notification service, whatever the machine has.
        Environment env = {
            {"DISPLAY", desktop->display()}, {"WAYLAND_DISPLAY", std::nullopt},
            {"QT_QPA_PLATFORM", "xcb"},      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
            {"https_proxy", std::nullopt},   {"HTTPS_PROXY", std::nullopt},
            {"all_proxy", std::nullopt},     {"ALL_PROXY", std::nullopt}};
        if (service) {
            env["QUINTARA_BASE_URL"] = service->base_url();
            env["CURL_CA_BUNDLE"] = service->ca_file().string();
        }
        for (const auto& [name, value] : extra) env[name] = value;
        importer.emplace(installed, std::vector<std::string>{}, env, dir / "importer.log");
    }

    std::string importer_log() const { return read_file_bytes(dir / "importer.log"); }

    // A second start meanwhile, without a display, against the same service.
    ProcessOptions headless_start() const
    {
        ProcessOptions start;
        start.env = {{"DISPLAY", std::nullopt},
                     {"QT_QPA_PLATFORM", std::nullopt},
                     {"QUINTARA_BASE_URL", service->base_url()},
                     {"CURL_CA_BUNDLE", service->ca_file().string()},
                     {"https_proxy", std::nullopt},
                     {"HTTPS_PROXY", std::nullopt}};
        return start;
    }

    // A PATH whose xdg-open, the desktop's opener Qt runs, copies what it is
    // given beside the importer: opened.txt names it, opened.log is a copy.
    std::string desktop_opener_path() const
    {
        const auto bin = dir / "opener";
        std::filesystem::create_directories(bin);
        const auto part = (dir / "opened.log.part").string();
        write_file_bytes(bin / "xdg-open", "#!/bin/sh\n"
                                           "echo \"$1\" > '" +
                                               (dir / "opened.txt").string() +
                                               "'\n"
                                               "cp \"${1#file://}\" '" +
                                               part +
                                               "'\n"
                                               "mv '" +
                                               part + "' '" + (dir / "opened.log").string() + "'\n");
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        return bin.string() + ":" + std::getenv("PATH");
    }

    // As another start would find it.
    bool installation_is_free() const
    {
        const int lock = open((dir / "ConfigImporta.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        const bool free = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (lock >= 0) close(lock);
        return free;
    }

    std::vector<XWindow> top_level_windows() const
    {
        std::vector<XWindow> top;
        for (auto& w : desktop->shown_windows("importador"))
            if (w.top_level) top.push_back(w);
        return top;
    }

    std::optional<XWindow> window_named(const std::string& name) const
    {
        for (auto& w : top_level_windows())
            if (w.name == name) return w;
        return std::nullopt;
    }

    // The icon is the importer's window embedded in the tray host's panel.
    XWindow wait_for_icon() const
    {
        std::optional<XWindow> icon;
        wait_until(
            [&] {
                for (auto& w : desktop->shown_windows("importador"))
                    if (!w.top_level) icon = w;
                return icon.has_value();
            },
            10s);
        if (!icon) throw std::runtime_error("no icon in the notification area; importer said: " + importer_log());
        return *icon;
    }

    XWindow wait_for_window(const std::function<bool(const XWindow&)>& wanted, const std::string& what) const
    {
        std::optional<XWindow> found;
        wait_until(
            [&] {
                for (auto& w : top_level_windows())
                    if (wanted(w)) found = w;
                return found.has_value();
            },
            10s);
        if (!found) throw std::runtime_error(what + " did not appear; importer said: " + importer_log());
        return *found;
    }

    // By its kind, not only its title: the icon bears the same title.
    XWindow wait_for_error_box() const
    {
        return wait_for_window([](const XWindow& w) { return w.dialog && w.name == "importador"; }, "the error box");
    }

    XWindow wait_for_status_window() const
    {
        return wait_for_window([](const XWindow& w) { return w.name == window_title; }, "the status window");
    }

    // Any other window of the importer: with the status window at most
    // shown, that is the menu.
    XWindow open_menu(const XWindow& icon) const
    {
        desktop->click(icon.centre_x(), icon.centre_y(), 3);
        return wait_for_window([](const XWindow& w) { return w.name != window_title; }, "the menu");
    }

    // The menu's items from top to bottom: restore, separator, quit.
    void choose_restore(const XWindow& menu) const { desktop->click(menu.x + 30, menu.y + 12, 1); }
    void choose_quit(const XWindow& menu) const { desktop->click(menu.x + 30, menu.y + menu.height - 12, 1); }

    std::size_t page_requests() const
    {
        std::size_t pages = 0;
        for (const auto& r : service->received())
            if (r.target.find(QuintaraService::products_path) != std::string::npos) ++pages;
        return pages;
    }

    // Between pages the run dispatches what the user did; a new page request
    // shows that it got that far.
    // Shows the status window from the icon, then closes it as a window
    // manager would.
    void close_status_window(const XWindow& icon)
    {
        desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
        desktop->request_close(wait_for_status_window().id);
    }

    void wait_for_next_dispatch() const
    {
        const auto seen = page_requests();
        ASSERT_TRUE(wait_until([&] { return page_requests() > seen; }, 10s));
    }

    int wait_for_exit()
    {
        const auto code = importer->wait_for_exit(30s);
        if (!code) throw std::runtime_error("the importer did not end; it said: " + importer_log());
        return *code;
    }

    std::string products_in_database() const
    {
        return utf16_to_utf8(read_rows(database->file, u"select count(*) from Mercadorias").at(0).at(0));
    }

    void expect_complete_run(int exit_code)
    {
        EXPECT_EQ(0, exit_code) << importer_log();
        EXPECT_EQ(utf8_bom + "Importacao de dados Ok", read_file_bytes(dir / "ConfigImporta.ret")) << importer_log();
        EXPECT_EQ(std::to_string(service->catalogue().size()), products_in_database());
        EXPECT_TRUE(service->confirmation_time().has_value());
    }

    static constexpr int page_size = 10;
    std::optional<TrayDesktop> desktop;
    std::optional<TestDatabase> database;
    TempDir dir;
    std::filesystem::path installed = install_importer(dir.path());
    std::optional<QuintaraService> service;
    std::optional<BackgroundProcess> importer;
};

TEST_F(TrayDesktopTest, StartsWithOnlyAnIconInTheNotificationArea)
{
    start_importer();
    wait_for_icon();
    EXPECT_TRUE(top_level_windows().empty()) << "a window is shown at start";

    // Without a request file the run ends the process after about a second.
    EXPECT_EQ(0, wait_for_exit()) << importer_log();
    EXPECT_EQ(utf8_bom + "Erro abrir arquivo de configuracao ConfigImporta.ini",
              read_file_bytes(dir / "ConfigImporta.ret"));
}

// Clicks are served between pages; a menu quit lets the run finish first.
TEST_F(TrayDesktopTest, StatusWindowAndMenuDuringARun)
{
    // Long enough that the clicks below, even on a loaded machine, all land
    // while the run is still going.
    serve_slow_catalogue(24, 500ms);
    start_importer({{"PATH", desktop_opener_path()}});
    const auto icon = wait_for_icon();
    ASSERT_TRUE(wait_until([&] { return page_requests() > 0; }, 10s)) << importer_log();

    desktop->click(icon.centre_x(), icon.centre_y(), 1);
    wait_for_next_dispatch();
    EXPECT_TRUE(top_level_windows().empty()) << "a single click showed a window";

    // A new request written meanwhile arms the timer when the window is
    // activated; it must wait for the next start, not nest a run.
    write_request();
    desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
    const auto window = wait_for_status_window();
    EXPECT_NEAR(300, window.width, 2);
    EXPECT_NEAR(100, window.height, 2);
    EXPECT_NEAR(desktop->screen_width() / 2, window.centre_x(), 4);
    EXPECT_NEAR(desktop->screen_height() / 2, window.centre_y(), 4);
    wait_for_next_dispatch();  // the progress text is painted
    desktop->screenshot(screenshot_dir / "status_window.png");

    // The gear hands the log, this run's lines so far in it, to the desktop.
    desktop->click(window.x + 44, window.y + 28, 1);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "opened.log"); }, 10s)) << importer_log();
    EXPECT_EQ("file://" + (dir / "ConfigImporta.log").string() + "\n", read_file_bytes(dir / "opened.txt"));
    EXPECT_NE(std::string::npos, read_file_bytes(dir / "opened.log").find("gina lida"))
        << "the run's lines are not in it";

    desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
    wait_for_next_dispatch();
    const auto windows = top_level_windows();
    ASSERT_EQ(1u, windows.size()) << "showing it again opened another window";
    EXPECT_EQ(window.id, windows[0].id);

    auto menu = open_menu(icon);
    EXPECT_FALSE(service->confirmation_time().has_value()) << "the menu opened only after the run";
    desktop->screenshot(screenshot_dir / "tray_menu.png");
    choose_restore(menu);
    ASSERT_TRUE(wait_until([&] { return top_level_windows().size() == 1; }, 10s));
    EXPECT_EQ(window.id, top_level_windows()[0].id);

    menu = open_menu(icon);
    choose_quit(menu);
    expect_complete_run(wait_for_exit());
    EXPECT_TRUE(std::filesystem::exists(dir / "ConfigImporta.ini"));
}

// While the run waits for a page, the window and the tray still answer:
// the service holds the second page's answer until the clicks are served.
TEST_F(TrayDesktopTest, WindowAndMenuAnswerWhileAPageIsAwaited)
{
    serve_slow_catalogue(3, 0ms);
    std::mutex mutex;
    std::condition_variable changed;
    int pages_asked = 0;
    bool held = false;
    bool released = false;
    service->before_answer([&](const ReceivedRequest& request) {
        if (request.target.find(QuintaraService::products_path) == std::string::npos) return;
        std::unique_lock lock(mutex);
        if (++pages_asked != 2) return;  // the first page passes; the second waits
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    struct Release {
        std::function<void()> now;
        ~Release() { now(); }
    } release_at_end{release};
    const auto still_held = [&] {
        std::lock_guard lock(mutex);
        return !released;
    };

    start_importer();
    const auto icon = wait_for_icon();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return held; })) << importer_log();
    }

    const auto clicked = std::chrono::steady_clock::now();
    desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
    const auto window = wait_for_status_window();
    const auto shown = std::chrono::steady_clock::now();
    // The time since the import began runs on while the page is held: the
    // window's pixels change.
    const auto pixels = [&](const std::string& name) {
        desktop->screenshot_window(window.id, "rgb:" + (dir / name).string());
        return read_file_bytes(dir / name);
    };
    const std::string first = pixels("held_first.rgb");
    EXPECT_TRUE(wait_until([&] { return pixels("held_now.rgb") != first; }, 5s))
        << "the window stood still while the page was held";
    desktop->screenshot_window(window.id, screenshot_dir / "qt_status_window_page_held.png");
    const auto menu = open_menu(icon);
    const auto menu_open = std::chrono::steady_clock::now();
    choose_quit(menu);
    ASSERT_TRUE(wait_until([&] { return top_level_windows().size() == 1; }, 10s)) << "the menu stayed open";
    const auto chosen = std::chrono::steady_clock::now();
    EXPECT_TRUE(still_held()) << "served only once the page came";
    std::printf(
        "during a held page: window shown in %lld ms, menu in %lld ms, quit served in %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown - clicked).count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(menu_open - shown).count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(chosen - menu_open).count()));

    release();
    expect_complete_run(wait_for_exit());
}

TEST_F(TrayDesktopTest, QuitDuringARunWaitsForTheResultFile)
{
    struct {
        const char* how;
        std::function<void(const XWindow& icon)> quit;
    } cases[] = {
        {"window close button", [this](const XWindow& icon) { close_status_window(icon); }},
        {"SIGTERM", [this](const XWindow&) { kill(importer->pid(), SIGTERM); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(dir / "ConfigImporta.ret");
        serve_slow_catalogue(4, 400ms);
        start_importer();
        const auto icon = wait_for_icon();
        ASSERT_TRUE(wait_until([&] { return page_requests() > 0; }, 10s)) << importer_log();

        c.quit(icon);
        expect_complete_run(wait_for_exit());
    }
}

TEST_F(TrayDesktopTest, QuitBeforeTheFirstTickLeavesTheRequest)
{
    struct {
        const char* how;
        std::function<void(const XWindow& icon)> quit;
    } cases[] = {
        {"menu", [this](const XWindow& icon) { choose_quit(open_menu(icon)); }},
        {"window close button", [this](const XWindow& icon) { close_status_window(icon); }},
        {"SIGTERM", [this](const XWindow&) { kill(importer->pid(), SIGTERM); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::filesystem::remove(dir / "ConfigImporta.ret");
        write_request();
        // The tick held back for the test's length: a loaded machine can take
        // longer than the real second to show the icon and open the menu.
        start_importer({{"IMPORTADOR_TICK_MS", "600000"}});
        c.quit(wait_for_icon());

        EXPECT_EQ(0, wait_for_exit()) << importer_log();
        EXPECT_TRUE(std::filesystem::exists(dir / "ConfigImporta.ini"));
        EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.ret"));
    }
}

// A result file that cannot be written: a modal box, and the run's block
// already whole in the log. The next start imports while the box waits;
// OK ends the process.
TEST_F(TrayDesktopTest, FailureBoxLeavesTheNextStartFreeAndOkEndsTheProcess)
{
    std::filesystem::create_directory(dir / "ConfigImporta.ret");
    start_importer();
    const auto box = wait_for_error_box();
    desktop->screenshot(screenshot_dir / "error_box.png");
    const std::string log_at_the_box = read_file_bytes(dir / "ConfigImporta.log");
    EXPECT_NE(std::string::npos, log_at_the_box.find("\nResumo: ")) << log_at_the_box;

    std::filesystem::remove(dir / "ConfigImporta.ret");
    serve_slow_catalogue(2, 0ms);
    ProcessOptions next_start = headless_start();
    next_start.timeout = 60s;
    const auto next = run_process(installed, next_start);
    ASSERT_TRUE(importer->running()) << "the box closed before the next start ended; it said: " << importer_log();
    expect_complete_run(next.exit_code);
    const std::string log = read_file_bytes(dir / "ConfigImporta.log");
    EXPECT_TRUE(log.starts_with(log_at_the_box)) << log;
    EXPECT_TRUE(log.substr(log_at_the_box.size()).starts_with("== Importação iniciada em ")) << log;

    desktop->click(box.x + box.width - 50, box.y + box.height - 23, 1);  // its OK button
    EXPECT_EQ(1, wait_for_exit()) << importer_log();
}

// Nobody clicks: the box counts down and closes itself, and the process
// ends as if OK had been clicked. The box's life is shortened for the test.
TEST_F(TrayDesktopTest, FailureBoxNobodyClicksClosesItselfAndTheProcessEnds)
{
    std::filesystem::create_directory(dir / "ConfigImporta.ret");
    start_importer({{"IMPORTADOR_BOX_SECONDS", "8"}});
    const auto box = wait_for_error_box();

    // The countdown repaints the text: the box's picture changes while it
    // stays open.
    const auto picture = [&] {
        const auto file = dir / "box.ppm";
        desktop->screenshot_window(box.id, file);
        return read_file_bytes(file);
    };
    const std::string first = picture();
    EXPECT_TRUE(wait_until([&] { return picture() != first; }, 10s)) << "the text did not count down";
    EXPECT_EQ(1, wait_for_exit()) << importer_log();
    EXPECT_TRUE(top_level_windows().empty());
}

long long ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The desktop's notification service takes the notice, which stays on
// screen after the importer has gone; the importer does not wait for it. A
// failure comes critical.
TEST_F(TrayDesktopTest, EndNoticeOutlivesTheImporterOnTheNotificationService)
{
    const auto missing = NotificationService::missing_programs();
    if (!missing.empty())
        GTEST_SKIP() << "no " << missing.front() << " for a notification service (Debian packages dbus dunst)";
    struct {
        const char* run;
        std::function<void()> prepare;
        std::string result;
        std::vector<std::string> shown;  // in the service's history, the urgency first
    } cases[] = {
        {"products skipped",
         [this] { serve_catalogue_with_skips(); },
         "Importacao de dados Ok",
         {"normal: <b>Importação concluída com produtos ignorados</b>",
          "Importacao de dados Ok\n3 produtos ignorados. Detalhes em ConfigImporta.log"}},
        {"no request file",
         [this] { std::filesystem::remove(dir / "ConfigImporta.ini"); },
         "Erro abrir arquivo de configuracao ConfigImporta.ini",
         {"critical: <b>A importação não foi concluída</b>",
          "Não havia pedido de importação (ConfigImporta.ini) ao lado do programa: confira onde a retaguarda o "
          "grava\ndetalhe: Erro abrir arquivo de configuracao ConfigImporta.ini\nDetalhes em ConfigImporta.log"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        const NotificationService notices(desktop->display());
        c.prepare();
        const auto notice_shown = [&] { return !desktop->shown_windows("Dunst").empty(); };

        const auto started = std::chrono::steady_clock::now();
        start_importer({{"DBUS_SESSION_BUS_ADDRESS", notices.bus_address()}});
        std::optional<std::chrono::steady_clock::time_point> shown, exited;
        ASSERT_TRUE(wait_until(
            [&] {
                if (!shown && notice_shown()) shown = std::chrono::steady_clock::now();
                if (!exited && !importer->running()) exited = std::chrono::steady_clock::now();
                return shown && exited;
            },
            60s))
            << importer_log();
        ASSERT_TRUE(notice_shown()) << "the notice went with the importer; seen at " << ms_between(started, *shown)
                                    << " ms, exit at " << ms_between(started, *exited)
                                    << " ms; importer said: " << importer_log()
                                    << "; service's history: " << notices.history();
        if (c.result.starts_with("Importacao")) desktop->screenshot(screenshot_dir / "notice_after_exit.png");
        EXPECT_EQ(0, wait_for_exit()) << importer_log();
        EXPECT_EQ(utf8_bom + c.result, read_file_bytes(dir / "ConfigImporta.ret"));

        ASSERT_TRUE(wait_until([&] { return !notice_shown(); }, 30s)) << "the notice stayed for good";
        const auto gone = std::chrono::steady_clock::now();
        std::printf("%s, from the start: notice on screen at %lld ms, importer's exit seen at %lld ms, notice "
                    "gone at %lld ms: on screen %lld ms, %lld ms of them after the exit\n",
                    c.run, ms_between(started, *shown), ms_between(started, *exited), ms_between(started, gone),
                    ms_between(*shown, gone), ms_between(*exited, gone));
        EXPECT_GE(gone - *shown, 5s);
        EXPECT_GT(gone, *exited);

        const std::string history = notices.history();
        for (const auto& text : c.shown)
            EXPECT_NE(std::string::npos, history.find(text)) << text << " not in " << history;
        EXPECT_NE(std::string::npos, history.find("string \"importador\"")) << history;
    }
}

// The skip list's tip: a line wider than the list shows whole under itself,
// wrapped at the list's width, while the pointer rests on it; a line that
// fits has none. Seen from outside: the tip is a window of the importer's.
TEST_F(TrayDesktopTest, SkipTipShowsOnlyALineThatDoesNotFit)
{
    serve_catalogue_with_skips();
    const std::string product =
        R"({"codigo":%d,"nome":"P","apelidoProduto":"A","codigoBarras":"7","referencia":"R",)"
        R"("nomeDepartamento":"D","unidadeVenda":"UN","unidadeBalanca":"%s","produtoBalanca":0,)"
        R"("Ativo":1,"ncm":"1","qtdEstoque":1,"valorVenda":%s,"valorPromocao":1})";
    const auto product_json = [&](int codigo, const char* unidade, const char* valor) {
        char json[1024];
        std::snprintf(json, sizeof json, product.c_str(), codigo, unidade, valor);
        return std::string(json);
    };
    // Refused by the database, with its long message; then a price that is
    // no number, a short reason.
    const std::string pages = std::string(QuintaraService::products_path) + std::to_string(page_size) + "/TODOS/";
    service->script(pages + "0",
                    ScriptedAnswer(200, "[" + product_json(1, "UNIDADE", "1") + "," + product_json(2, "UN", "\"x\"") +
                                            R"(,{"codigo":2,"nome":"Bearer )" + token + R"("}])"));
    // The next page is held: the run serves the window while it waits.
    service->script(pages + "2", ScriptedAnswer(200, R"([{"codigo":0,"nome":"Bearer )" + token + R"("}])"));
    HeldAnswer next_page(*service, "/" + pages + "2");
    start_importer();
    const auto icon = wait_for_icon();
    next_page.wait_until_asked();
    desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
    const auto window = wait_for_status_window();
    const auto tips = [&] {
        std::vector<XWindow> others;
        for (const auto& w : top_level_windows())
            if (w.id != window.id) others.push_back(w);
        return others;
    };
    const int list_x = window.x + status_window_layout.skip_list.left;
    const int list_y = window.y + status_window_layout.skip_list.top;

    desktop->move_pointer(list_x + 40, list_y + 8);  // the first line, the database's reason
    ASSERT_TRUE(wait_until([&] { return tips().size() == 1; }, 10s)) << "no tip over a line that does not fit";
    const XWindow tip = tips().front();
    desktop->screenshot(screenshot_dir / "qt_skip_reason_tip.png");
    EXPECT_LE(tip.width, status_window_layout.skip_list.width + 16) << "the tip is wider than the list";
    EXPECT_GT(tip.height, 20) << "the tip is one line: not wrapped";
    EXPECT_GE(tip.y, list_y + 8) << "the tip is not under its line";

    desktop->move_pointer(list_x + 40, list_y + 24);  // the second line, a short reason
    EXPECT_TRUE(wait_until([&] { return tips().empty(); }, 10s)) << "a tip over a line that fits";
    next_page.release();
    EXPECT_EQ(0, wait_for_exit()) << importer_log();
}

// A start that fails (a client library without the entry points it needs)
// looks like one while its box waits: a double click shows no window over
// the box, and "Sair do sistema" ends the process at once, well before the
// box's own minute.
TEST_F(TrayDesktopTest, FailedStartShowsNothingOverItsBoxAndQuitsAtOnce)
{
    const auto library_dir = dir / "biblioteca";
    std::filesystem::create_directories(library_dir);
    std::filesystem::create_symlink(INCOMPLETE_CLIENT_LIBRARY, library_dir / "libfbclient.so.2");
    start_importer({{"LD_LIBRARY_PATH", library_dir.string()}, {"IMPORTADOR_TICK_MS", "600000"}});
    wait_for_window([](const XWindow& w) { return w.dialog && w.name == "Application Error"; }, "the start's box");
    const auto icon = wait_for_icon();

    desktop->click(icon.centre_x(), icon.centre_y(), 1, 2);
    desktop->click(icon.centre_x(), icon.centre_y(), 3);
    const auto menu = wait_for_window([](const XWindow& w) { return !w.dialog && w.name != window_title; }, "the menu");
    EXPECT_FALSE(window_named(window_title)) << "a window was shown over the box";
    desktop->screenshot(screenshot_dir / "start_failure_menu.png");

    const auto chosen = std::chrono::steady_clock::now();
    choose_quit(menu);
    EXPECT_EQ(1, wait_for_exit()) << importer_log();
    const auto took = std::chrono::steady_clock::now() - chosen;
    std::printf("quit over the start-up failure box: the process ended %lld ms after the click\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, 30s);
    EXPECT_NE(std::string::npos, read_file_bytes(dir / "ConfigImporta.ret").find("System Error"));
}

// A run that fails tells the operator, on the notice and on the terminal,
// what failed in Portuguese and what to do, the result file's own text
// after it; the result file keeps its text.
TEST_F(TrayDesktopTest, FailuresAreToldInPortugueseOnTheNoticeAndTheTerminal)
{
    const auto missing = NotificationService::missing_programs();
    if (!missing.empty())
        GTEST_SKIP() << "no " << missing.front() << " for a notification service (Debian packages dbus dunst)";
    struct {
        const char* run;
        std::function<Environment()> prepare;
        std::string result_start;
        std::string line;
    } cases[] = {
        {"token refused",
         [this] {
             serve_catalogue_with_skips();
             service->script(std::string(QuintaraService::products_path) + std::to_string(page_size) + "/TODOS/0",
                             ScriptedAnswer(401, "<html><body>Unauthorized</body></html>", "text/html"));
             return Environment{};
         },
         "ERRO:Response content is not valid JSON",
         "O serviço recusou o token (HTTP 401): confira o token no pedido de importação"},
        {"service unreachable",
         [this] {
             serve_catalogue_with_skips();
             const std::string address = service->base_url();
             service.reset();
             return Environment{{"QUINTARA_BASE_URL", address}};
         },
         "ERRO-Status: Servidor-API não responde (",
         "O serviço recusou a conexão: confira o endereço do serviço, a rede e o proxy"},
        {"database missing",
         [this] {
             serve_catalogue_with_skips();
             database.reset();
             write_request();
             return Environment{};
         },
         "Erro de conexao com banco de dados Local...I/O error during \"open\" operation for file",
         "O banco de dados não foi encontrado: confira pathBancoDados no pedido de importação"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        const NotificationService notices(desktop->display());
        Environment env = c.prepare();
        env["DBUS_SESSION_BUS_ADDRESS"] = notices.bus_address();
        start_importer(env);
        EXPECT_EQ(0, wait_for_exit()) << importer_log();
        EXPECT_TRUE(read_file_bytes(dir / "ConfigImporta.ret").starts_with(utf8_bom + c.result_start))
            << read_file_bytes(dir / "ConfigImporta.ret");
        EXPECT_NE(std::string::npos, importer_log().find("Resultado: " + c.line + "; detalhe: " + c.result_start))
            << importer_log();
        notices.close_all();
        ASSERT_TRUE(wait_until(
            [&] { return notices.history().find("A importação não foi concluída") != std::string::npos; }, 10s))
            << notices.history();
        const std::string history = notices.history();
        EXPECT_NE(std::string::npos, history.find("critical: <b>A importação não foi concluída</b>\n" + c.line +
                                                  "\ndetalhe: " + c.result_start))
            << history;
        write_request();
    }
}

// Without a notification service the notice is the tray's own balloon, drawn
// by the importer: it stays while the balloon shows, about 8 s, the result
// written and the installation free meanwhile, so that a new start imports.
// A quit then ends it at once.
TEST_F(TrayDesktopTest, WithoutANotificationServiceTheBalloonKeepsTheImporter)
{
    serve_catalogue_with_skips();
    start_importer();
    wait_for_icon();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir / "ConfigImporta.ret"); }, 30s)) << importer_log();
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return installation_is_free(); }, 10s));
    EXPECT_TRUE(importer->running());
    // The status window is hidden: the importer's one window is the balloon.
    wait_for_window([](const XWindow&) { return true; }, "the balloon");
    desktop->screenshot(screenshot_dir / "balloon_without_notification_service.png");
    EXPECT_TRUE(importer->running());

    std::filesystem::rename(dir / "ConfigImporta.ret", dir / "first.ret");
    write_request();
    const auto next = run_process(installed, headless_start());
    EXPECT_TRUE(importer->running()) << "the balloon went before the next start had imported";
    EXPECT_EQ(0, next.exit_code) << next.err;
    EXPECT_EQ(utf8_bom + "Importacao de dados Ok", read_file_bytes(dir / "ConfigImporta.ret")) << next.err;

    auto balloon_seen = written;
    ASSERT_TRUE(wait_until(
        [&] {
            if (!top_level_windows().empty()) balloon_seen = std::chrono::steady_clock::now();
            return !importer->running();
        },
        30s));
    const auto exited = std::chrono::steady_clock::now();
    EXPECT_EQ(0, wait_for_exit()) << importer_log();
    EXPECT_EQ(utf8_bom + "Importacao de dados Ok", read_file_bytes(dir / "first.ret"));
    std::printf("result written to exit: %lld ms; balloon last seen %lld ms after the result\n",
                ms_between(written, exited), ms_between(written, balloon_seen));
    EXPECT_GE(exited - written, 6s);
    EXPECT_LE(exited - written, 12s);
    EXPECT_GE(balloon_seen - written, 6s);

    // SIGTERM while the balloon shows.
    write_request();
    start_importer();
    wait_for_icon();
    wait_for_window([](const XWindow&) { return true; }, "the balloon");
    const auto asked = std::chrono::steady_clock::now();
    kill(importer->pid(), SIGTERM);
    EXPECT_EQ(0, wait_for_exit()) << importer_log();
    std::printf("SIGTERM to exit while the balloon shows: %lld ms\n",
                ms_between(asked, std::chrono::steady_clock::now()));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
}

TEST_F(TrayDesktopTest, WithoutATrayHostTheRunProceeds)
{
    desktop.emplace(false);
    start_importer();
    EXPECT_EQ(0, wait_for_exit()) << importer_log();
    EXPECT_EQ(utf8_bom + "Erro abrir arquivo de configuracao ConfigImporta.ini",
              read_file_bytes(dir / "ConfigImporta.ret"));

    // With no icon nobody could quit a failed run: it ends once the box goes.
    std::filesystem::remove(dir / "ConfigImporta.ret");
    std::filesystem::create_directory(dir / "ConfigImporta.ret");
    start_importer();
    const auto box = wait_for_error_box();
    desktop->click(box.x + box.width - 50, box.y + box.height - 23, 1);
    EXPECT_EQ(1, wait_for_exit()) << importer_log();
}

}  // namespace
