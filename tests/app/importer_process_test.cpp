// The importer as the back-office application sees it: a program copied
// beside a request file, started, and judged by its result file and exit code.
#include "support/process.h"
#include "support/selling_counter.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "sync/run_fixture.h"
#include "tools/quintara_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <sstream>
#include <utility>

#include <csignal>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const std::string no_request_file_text = "Erro abrir arquivo de configuracao ConfigImporta.ini";
const std::string run_failure_prefix = "Erro de conexao com banco de dados Local...";

ProcessOptions headless()
{
    ProcessOptions options;
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"QT_QPA_PLATFORM", std::nullopt},
                   {"XDG_RUNTIME_DIR", std::nullopt},  // as outside a desktop session
                   {"LANG", "C.UTF-8"},
                   {"LC_ALL", std::nullopt}};
    options.timeout = std::chrono::seconds(30);
    return options;
}

TEST(ImportRun, WithoutRequestFileWritesItsOutcomeAfterAboutOneSecond)
{
    TempDir dir;
    const auto importer = install_importer(dir.path());
    write_file_bytes(dir / "ConfigImporta.ret", std::string(200, 'x'));  // an earlier, longer result

    auto options = headless();
    options.env["LANG"] = "C";  // plain ASCII locale: the result is written in Windows-1252
    const auto result = run_process(importer, options);

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(no_request_file_text, read_file_bytes(dir / "ConfigImporta.ret"));
    EXPECT_GE(result.elapsed.count(), 900);
}

TEST(ImportRun, RequestFileIsConsumedEvenWhenTheConnectionFails)
{
    TempDir dir;
    const auto importer = install_importer(dir.path());
    write_file_bytes(dir / "ConfigImporta.ini",
                     "[CONF]\r\ntoken_quintara=abc\r\npathBancoDados=\r\nReg_por_trafego=500\r\n");

    const auto result = run_process(importer, headless());

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.ini"));
    // UTF-8 locale: the result carries a byte-order mark.
    EXPECT_EQ("\xEF\xBB\xBF" + run_failure_prefix + "Database name is missing",
              read_file_bytes(dir / "ConfigImporta.ret"));
}

// A desktop named but gone (a scheduled import that outlived the session
// that started it): the run goes on without a window, says so once, and
// answers the back office as always.
TEST(ImportRun, DesktopThatCannotBeOpenedRunsWithoutAWindow)
{
    int unserved = 9731;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unserved))) ++unserved;
    const std::string display = ":" + std::to_string(unserved);
    TempDir dir;
    const auto importer = install_importer(dir.path());
    write_file_bytes(dir / "ConfigImporta.ini",
                     "[CONF]\r\ntoken_quintara=abc\r\npathBancoDados=\r\nReg_por_trafego=5\r\n");

    auto options = headless();
    options.env["DISPLAY"] = display;
    const auto result = run_process(importer, options);

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ("\xEF\xBB\xBF" + run_failure_prefix + "Database name is missing",
              read_file_bytes(dir / "ConfigImporta.ret"));
    const std::string told =
        "A área de trabalho (DISPLAY=" + display + ") não pôde ser aberta: importação sem janela\n";
    EXPECT_NE(std::string::npos, read_file_bytes(dir / "ConfigImporta.log").find(told));
    EXPECT_NE(std::string::npos, result.err.find(told)) << result.err;
    EXPECT_EQ(std::string::npos, result.err.find("qt.qpa")) << result.err;
}

// Writing the result fails: without a desktop nobody could quit the process
// that the error box would leave behind, so it ends with code 1 after
// printing the box's text under the title: what to check in Portuguese,
// then the system's text (a full stop appended).
TEST(ImportRun, HeadlessRunWhoseResultCannotBeWrittenEndsWithItsMessage)
{
    TempDir dir;
    const auto importer = install_importer(dir.path());
    std::filesystem::create_directory(dir / "ConfigImporta.ret");

    const auto result = run_process(importer, headless());

    EXPECT_EQ(1, result.exit_code) << result.err;
    const std::string file = (dir / "ConfigImporta.ret").string();
    const std::string box_line = "importador: Não foi possível gravar " + file +
                                 ": verifique as permissões da pasta\ndetalhe: Cannot write file \"" + file +
                                 "\": Is a directory.\n";
    EXPECT_NE(std::string::npos, result.err.find(box_line)) << result.err;
}

// One whole import through the built executable, beside its request file:
// the run unit's own tests cover what an import does with the pages. Without
// a desktop, standard error gets the committed pages (the first at once,
// then at most one a second), the skips, the outcome on one line and the
// summary, and nothing of what a desktop would show nor Qt's warnings.
TEST(ImportRun, ImportsTheCatalogueAndExits)
{
    TestDatabase database;
    TempDir dir;
    const auto importer = install_importer(dir.path());
    ServiceOptions service_options;
    service_options.catalogue.products = 7;
    service_options.catalogue.bad = 1;
    service_options.expected_token = "abc";
    QuintaraService service(std::move(service_options));
    write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=abc\r\npathBancoDados=" +
                                                    database.file.string() + "\r\nReg_por_trafego=3\r\n");

    auto options = headless();
    options.env["QUINTARA_BASE_URL"] = service.base_url();
    options.env["CURL_CA_BUNDLE"] = service.ca_file().string();
    options.env["https_proxy"] = std::nullopt;
    options.env["HTTPS_PROXY"] = std::nullopt;
    const auto result = run_process(importer, options);

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ("\xEF\xBB\xBFImportacao de dados Ok", read_file_bytes(dir / "ConfigImporta.ret")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.ini"));
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"6"}}),
              read_rows(database.file, u"select count(*) from Mercadorias"));
    EXPECT_EQ(std::string::npos, result.err.find("XDG_RUNTIME_DIR")) << result.err;

    // How many pages a second holds is the machine's: the page lines are
    // judged apart from the rest.
    std::vector<std::string> page_lines;
    std::string err;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Página "))
            page_lines.push_back(line);
        else
            err += line + "\n";
    }
    ASSERT_FALSE(page_lines.empty()) << result.err;
    EXPECT_TRUE(page_lines.front().starts_with("Página 1 · ")) << result.err;
    for (const auto& line : page_lines) {
        EXPECT_NE(std::string::npos, line.find(" produtos gravados · ")) << line;
        EXPECT_TRUE(line.ends_with(" s")) << line;
    }
    const std::string skipped = "Produto " + std::to_string(service.catalogue().bad_ids().at(0)) +
                                " ignorado: unidadeBalanca 'UNIDADE' tem 7 caracteres, a coluna uni_bal aceita 5; "
                                "detalhe: arithmetic exception, numeric overflow, or string truncation; "
                                "string right truncation; expected length 5, actual 7\n";
    const auto timing = err.rfind(", em ");
    ASSERT_NE(std::string::npos, timing) << err;
    EXPECT_EQ(skipped + "Resultado: Importacao de dados Ok\n"
                        "Resumo: 3 páginas, 6 produtos inseridos, 0 atualizados, 1 ignorado, 4 departamentos criados",
              err.substr(0, timing));
    EXPECT_EQ(err.size() - 1, err.find('\n', timing)) << err;
}

// A page that names the next start fails to commit while the answer to the
// next page is held back: the importer ends with its result, and the
// answer is still held. The commit can fail only once the next page is
// asked for: a trigger on it waits for a row another station holds, which
// the station lets go then, and refuses the commit.
TEST(ImportRun, LateAnswerToThePageAheadDoesNotHoldTheEnd)
{
    using namespace run_fixture;
    TestDatabase database;
    const std::string database_name = firebird_server().database_name(database.file);
    execute_statements(database_name,
                       {u"insert into Mercadorias (cod_red, nom_mer) values (1, 'Antigo')",
                        u"create exception commit_refused 'commit refused'",
                        u"create trigger refuse_once_released on transaction commit as begin "
                        u"if (exists(select 1 from Mercadorias where cod_red = 2)) then begin "
                        u"update Mercadorias set nom_mer = nom_mer where cod_red = 1; exception commit_refused; "
                        u"end end"});
    StationHoldingRow other_station(database_name, 1);
    TempDir dir;
    const auto importer = install_importer(dir.path());
    ServiceOptions service_options;
    service_options.expected_token = token;
    QuintaraService service(std::move(service_options));
    const std::string next_page = std::string(QuintaraService::products_path) + "1/TODOS/1";
    service.script(std::string(QuintaraService::products_path) + "1/TODOS/0", page({{.codigo = 2}}, 1));
    service.script(next_page, page({{.codigo = 3}}, 0));
    std::latch next_page_held(1), release(1);
    service.before_answer([&](const ReceivedRequest& r) {
        if (r.target != "/" + next_page) return;
        other_station.holding.commit();
        next_page_held.count_down();
        release.wait();
    });
    struct Release {
        std::latch& release;
        QuintaraService& service;
        ~Release()
        {
            release.count_down();
            service.stop();  // the hook is done with the latches
        }
    } release_at_end{release, service};
    write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=" + token + "\r\npathBancoDados=" +
                                                    database_name + "\r\nReg_por_trafego=1\r\n");

    auto options = headless();
    options.env["QUINTARA_BASE_URL"] = service.base_url();
    options.env["CURL_CA_BUNDLE"] = service.ca_file().string();
    options.env["no_proxy"] = "127.0.0.1";
    // Below the page's own limit of 30 s without a byte: a process that
    // waited for the held answer is killed, and fails here.
    options.timeout = std::chrono::seconds(20);
    const auto result = run_process(importer, options);

    EXPECT_TRUE(next_page_held.try_wait());
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(0, result.exit_code) << result.err;
    const std::string outcome = read_file_bytes(dir / "ConfigImporta.ret");
    EXPECT_EQ(utf8_bom + "ERRO: a gravacao da pagina iniciada no id 0 falhou e foi desfeita; importacao interrompida",
              outcome);
}

// While another importer of the installation runs, a second one leaves
// its files alone and ends at once.
TEST(ImportRun, SecondImporterLeavesTheFilesToTheRunInProgress)
{
    TempDir dir;
    const auto importer = install_importer(dir.path());
    write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=abc\r\n");
    write_file_bytes(dir / "ConfigImporta.ret", "anterior");
    const int held = open((dir / "ConfigImporta.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));

    const auto result = run_process(importer, headless());
    close(held);

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Outra importação já está em andamento")) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ConfigImporta.ini"));
    EXPECT_EQ("anterior", read_file_bytes(dir / "ConfigImporta.ret"));
}

// The lines of the log from the one that starts with `first` to the next
// one that starts with `last`.
std::vector<std::string> block_of(const std::string& log, const std::string& first, const std::string& last)
{
    std::vector<std::string> block;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (block.empty() && !line.starts_with(first)) continue;
        block.push_back(line);
        if (line.starts_with(last)) break;
    }
    return block;
}

// Two processes of one installation: the one that finds the installation
// taken tells standard error, and puts nothing inside the running one's
// block, whose lines are in the log as they happen.
TEST(ImportRun, OverlappingProcessesKeepEachLogBlockWhole)
{
    TestDatabase database;
    TempDir dir;
    const auto importer = install_importer(dir.path());
    ServiceOptions service_options;
    service_options.catalogue.products = 4;
    service_options.expected_token = "abc";
    QuintaraService service(std::move(service_options));
    std::promise<void> mid_run, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic_flag held;
    service.before_answer([&](const ReceivedRequest& request) {
        if (request.target.find(QuintaraService::products_path) == std::string::npos || held.test_and_set()) return;
        mid_run.set_value();
        released.wait();
    });
    // Released when the test is done with the held answer, or at the
    // latest before the service stops.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void now()
        {
            if (!std::exchange(done, true)) promise.set_value();
        }
        ~Release() { now(); }
    } release_held{release};
    write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=abc\r\npathBancoDados=" +
                                                    database.file.string() + "\r\nReg_por_trafego=2\r\n");

    auto options = headless();
    options.env["QUINTARA_BASE_URL"] = service.base_url();
    options.env["CURL_CA_BUNDLE"] = service.ca_file().string();
    options.env["https_proxy"] = std::nullopt;
    options.env["HTTPS_PROXY"] = std::nullopt;
    auto first = std::async(std::launch::async, [&] { return run_process(importer, options); });
    ASSERT_EQ(std::future_status::ready, mid_run.get_future().wait_for(std::chrono::seconds(30)));
    // The run's opening lines are in the log while it goes.
    const std::string log_mid_run = read_file_bytes(dir / "ConfigImporta.log");
    EXPECT_EQ(2u, block_of(log_mid_run, "== Importação iniciada em ", "Banco de dados: ").size()) << log_mid_run;
    const auto second = run_process(importer, headless());
    release_held.now();
    const auto first_result = first.get();

    EXPECT_EQ(0, second.exit_code) << second.err;
    EXPECT_EQ(0, first_result.exit_code) << first_result.err;
    EXPECT_EQ("\xEF\xBB\xBFImportacao de dados Ok", read_file_bytes(dir / "ConfigImporta.ret")) << first_result.err;
    const std::string log = read_file_bytes(dir / "ConfigImporta.log");
    const auto run_block = block_of(log, "== Importação iniciada em ", "Resumo: ");
    ASSERT_FALSE(run_block.empty()) << log;
    EXPECT_TRUE(run_block.back().starts_with("Resumo: 2 páginas, 4 produtos inseridos")) << log;
    EXPECT_EQ(std::string::npos, log.find("Outra importação")) << log;
    EXPECT_NE(std::string::npos, second.err.find("Outra importação já está em andamento")) << second.err;
}

// The built importer with the substitute service, on the private server,
// as a shop runs it: the result and what standard error told.
struct ServerImport {
    ServerImport()
    {
        ServiceOptions service_options;
        service_options.catalogue.products = 2000;
        service_options.expected_token = "abc";
        service.emplace(std::move(service_options));
    }

    ProcessResult run(ProcessOptions options = headless())
    {
        write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=abc\r\npathBancoDados=" + database_name +
                                                        "\r\nReg_por_trafego=200\r\n");
        options.env["QUINTARA_BASE_URL"] = service->base_url();
        options.env["CURL_CA_BUNDLE"] = service->ca_file().string();
        options.env["no_proxy"] = "127.0.0.1";
        options.timeout = std::chrono::seconds(120);
        return run_process(importer, options);
    }

    TestDatabase database;
    std::string database_name = firebird_server().database_name(database.file);
    TempDir dir;
    std::filesystem::path importer = install_importer(dir.path());
    std::optional<QuintaraService> service;
};

// The counter sells all along a re-import, each page a little late: no sale
// fails the run, none fails for the run, and a product the run and the
// counter both wrote holds one of their values, never a mix.
TEST(ImportRun, ImportsWhileTheCounterSells)
{
    ServerImport shop;
    ASSERT_EQ("\xEF\xBB\xBFImportacao de dados Ok", (shop.run(), read_file_bytes(shop.dir / "ConfigImporta.ret")));
    shop.service->delay(QuintaraService::products_path, std::chrono::milliseconds(100));
    SellingCounter counter({.database = shop.database_name,
                            .first_code = 1,
                            .last_code = 2000,
                            .interval = std::chrono::milliseconds(10),
                            .seed = 7});
    ASSERT_TRUE(counter.wait_for_sales(1));

    const auto result = shop.run();
    const CounterSales sold = counter.stop();

    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ("\xEF\xBB\xBFImportacao de dados Ok", read_file_bytes(shop.dir / "ConfigImporta.ret")) << result.err;
    EXPECT_TRUE(sold.failures.empty()) << sold.failures.front();
    EXPECT_GT(sold.sales.size(), 20u);
    std::map<std::string, int> code_of_sale;
    for (const auto& sale : sold.sales) code_of_sale[std::to_string(sale.stock)] = sale.code;
    for (const auto& row :
         read_rows(shop.database_name, u"select cod_red, cast(QTD_EST as integer) from Mercadorias where QTD_EST < 0"))
        EXPECT_EQ(std::stoi(utf16_to_utf8(row[0])), code_of_sale[utf16_to_utf8(row[1])]) << utf16_to_utf8(row[1]);
    std::cout << sold.sales.size() << " sales, " << sold.tries_again << " tried again, the longest waited "
              << sold.longest_wait.count() << " ms\n";
}

// The process of `program`, if one runs.
std::optional<pid_t> process_of(const std::filesystem::path& program)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code unreadable;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == program) return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
}

// Killed while a page is awaited, as a power cut or the task manager would:
// the lines it got to are in the log, for the technician.
TEST(ImportRun, KilledRunLeavesTheLinesItGotTo)
{
    ServerImport shop;
    std::promise<void> second_page_asked;
    std::atomic_flag asked;
    std::latch killed(1);
    shop.service->before_answer([&](const ReceivedRequest& r) {
        if (r.target != std::string("/") + QuintaraService::products_path + "200/TODOS/200" || asked.test_and_set())
            return;
        second_page_asked.set_value();
        killed.wait();
    });
    struct Release {
        std::latch& killed;
        ~Release() { killed.count_down(); }
    } release{killed};
    auto run = std::async(std::launch::async, [&] { return shop.run(); });
    ASSERT_EQ(std::future_status::ready, second_page_asked.get_future().wait_for(std::chrono::seconds(60)));
    const auto pid = process_of(shop.importer);
    ASSERT_TRUE(pid);
    kill(*pid, SIGKILL);
    const auto result = run.get();

    EXPECT_EQ(-1, result.exit_code);
    EXPECT_FALSE(std::filesystem::exists(shop.dir / "ConfigImporta.ret"));
    const std::string log = read_file_bytes(shop.dir / "ConfigImporta.log");
    const auto opening = block_of(log, "== Importação iniciada em ", "Página lida (id inicial 0): ");
    ASSERT_EQ(3u, opening.size()) << log;
    EXPECT_EQ("Banco de dados: " + shop.database_name + "; produtos por página: 200", opening[1]) << log;
    EXPECT_EQ("Página lida (id inicial 0): 201 linhas", opening[2]) << log;
}

}  // namespace
