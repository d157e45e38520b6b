// Whole runs in-process, as one timer tick starts them: the run unit with a
// recording shell, the substitute web service answering scripted pages over
// HTTPS, and a fresh database checked row by row afterwards. The scenarios
// run once with the embedded engine and once through a server, against the
// same expected rows.
#include "sync/product_scenarios.h"
#include "sync/run_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace run_fixture;
using product_scenarios::Scenario;
using product_scenarios::scenarios;

// The parameter pairs a scenario with a database mode, so every scenario runs once embedded and
// once through a server against the same expected rows.
class ProductSync : public ImportRunTest, public ::testing::TestWithParam<std::tuple<Scenario, DatabaseMode>> {
protected:
    // The locale is set once for the whole suite, before any of its runs.
    static void SetUpTestSuite() { use_utf8_locale(); }
};

TEST_P(ProductSync, ImportsWhatTheServiceAnswers)
{
    const auto& [s, mode] = GetParam();
    const std::string name = database_name(mode);
    // Setup statements run on the database before the first import.
    if (!s.database_setup.empty()) execute_statements(name, s.database_setup);
    // Each page is scripted under its page size and start id, the same path the run asks for.
    for (const auto& p : s.pages) service->script(page_path(s.page_size, p.start_id), p.answer);

    std::string err;
    // received() is cleared before each import, so the request and confirmation checks below cover
    // only the last import.
    for (int i = 0; i < s.imports; ++i) {
        service->clear_received();
        write_request(s.page_size, name);
        ASSERT_EQ(ImportRun::Ending::quit, run_once(&err));
        // Every run deletes the request file, which is why it is written again before each import.
        EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.ini"));
        // The result file holds a UTF-8 BOM followed by the scenario's outcome text.
        EXPECT_EQ(utf8_bom + s.outcome, read_file_bytes(dir / "ConfigImporta.ret")) << err;
    }

    std::vector<std::string> expected_pages, requested_pages;
    // The expected page requests, in order, each written as "/" followed by the page path.
    for (int id : s.requested_start_ids) expected_pages.push_back("/" + page_path(s.page_size, id));
    int confirmations = 0;
    for (const auto& r : service->received()) {
        // Every request, pages and confirmation alike, must carry the token as a Bearer
        // authorization.
        EXPECT_EQ("Bearer " + token, r.header("Authorization").value_or("")) << r.target;
        if (r.method == "GET" && r.target.starts_with(std::string("/") + QuintaraService::products_path))
            requested_pages.push_back(r.target);
        if (r.method == "POST" && r.target == std::string("/") + QuintaraService::confirmation_path) ++confirmations;
    }
    EXPECT_EQ(expected_pages, requested_pages);
    // A confirmed scenario POSTs exactly one confirmation during its last import; any other
    // scenario POSTs none.
    EXPECT_EQ(s.confirmed ? 1 : 0, confirmations);

    EXPECT_EQ(s.departments,
              utf8_rows(read_rows(name, u"select cod_dep, nom_dep, tipo_item, com_dep from Departamentos "
                                        u"order by cod_dep")));
    // Each scenario chooses which Mercadorias columns it checks.
    EXPECT_EQ(s.merchandise, utf8_rows(read_rows(name, u"select " + utf8_to_utf16(s.merchandise_columns) +
                                                           u" from Mercadorias order by cod_red")));

    // err holds only the last run's standard error, and that must include the summary line.
    EXPECT_NE(std::string::npos, err.find("Resumo: ")) << err;
    for (const auto& text : s.in_stderr) EXPECT_NE(std::string::npos, err.find(text)) << err;
}

// Tests are named after their scenario; the Embedded and Server prefixes keep the two modes apart.
std::string scenario_name(const ::testing::TestParamInfo<ProductSync::ParamType>& info)
{
    return std::get<0>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Embedded, ProductSync,
                         ::testing::Combine(::testing::ValuesIn(scenarios), ::testing::Values(DatabaseMode::embedded)),
                         scenario_name);
INSTANTIATE_TEST_SUITE_P(Server, ProductSync,
                         ::testing::Combine(::testing::ValuesIn(scenarios), ::testing::Values(DatabaseMode::server)),
                         scenario_name);

class WholeRun : public ImportRunTest, public ::testing::Test {
protected:
    static void SetUpTestSuite() { use_utf8_locale(); }
};

TEST_F(WholeRun, WithoutRequestFileOnlyTheOutcomeIsWritten)
{
    // The earlier result is 200 bytes, longer than the new text. The exact match below therefore
    // also proves the file was truncated and not overwritten in place.
    write_file_bytes(dir / "ConfigImporta.ret", std::string(200, 'x'));  // an earlier, longer result
    RecordingShell shell;
    // No request file was written, so the run ends after reporting the outcome once to the shell
    // and never contacts the service.
    EXPECT_EQ(ImportRun::Ending::quit, run_once(nullptr, &shell));
    EXPECT_EQ(utf8_bom + "Erro abrir arquivo de configuracao ConfigImporta.ini",
              read_file_bytes(dir / "ConfigImporta.ret"));
    EXPECT_EQ(std::vector<std::u16string>{u"Erro abrir arquivo de configuracao ConfigImporta.ini"}, shell.outcomes);
    EXPECT_TRUE(service->received().empty());
}

TEST_F(WholeRun, RequestFileIsConsumedEvenWhenTheConnectionFails)
{
    // An empty database path makes the connection fail before any request reaches the service. The
    // request file is still consumed, and the summary reports zero pages.
    write_request("500", "");
    std::string err;
    EXPECT_EQ(ImportRun::Ending::quit, run_once(&err));
    EXPECT_NE(std::string::npos, err.find("Resumo: 0 páginas, 0 produtos inseridos")) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "ConfigImporta.ini"));
    // The result is run_failure followed by the engine's own text.
    EXPECT_EQ(utf8_bom + run_failure + "Database name is missing", read_file_bytes(dir / "ConfigImporta.ret"));
    EXPECT_TRUE(service->received().empty());
}

// How a run that failed ends, as the run decides it, and the line a person
// reads of it: the result file keeps the text the back office reads.
TEST_F(WholeRun, FailedRunTellsWhatFailedAndWhatToDo)
{
    const std::string first_page = page_path("500", 0);
    struct {
        const char* run;
        std::function<void()> prepare;
        std::string outcome_start;
        std::u16string line;
    } cases[] = {
        {"probe answered down",
         [&] {
             // The status probe answers 500, so the run stops before asking for any page.
             service->script(QuintaraService::status_path, {500, R"({"message":"em manutencao"})"});
         },
         "ERRO-Status: Servidor-API não responde (",
         u"O serviço diz que não está no ar (HTTP 500): importe de novo mais tarde"},
        {"error answer",
         [&] {
             service->script(first_page, {500, R"({"erro":"tabela bloqueada"})"});
         },
         "ERRO: tabela bloqueada",
         u"O serviço respondeu um erro (HTTP 500): confira o pedido de importação e, se repetir, avise a Quintara"},
        {"no page",
         [&] {
             service->script(first_page, {404, "<html>Not Found</html>", "text/html"});
         },
         "ERRO:Response content is not valid JSON",
         u"O serviço não respondeu uma página de produtos (HTTP 404): importe de novo mais tarde e, se repetir, "
         u"avise a Quintara"},
        {"another token's control record",
         [&] {
             // The record after product 1 is a control record whose nome carries a different
             // bearer token.
             service->script(first_page, page({json_of({.codigo = 1}), R"({"codigo":2,"nome":"Bearer outro"})"}));
         },
         "ERRO: a pagina iniciada no id 0 traz o registro de controle de outro token",
         u"O serviço mandou uma página de outro token: confira o token no pedido de importação"},
        {"no next page", [&] { service->script(first_page, page({{.codigo = 1}}, std::nullopt)); },
         "ERRO: a pagina iniciada no id 0 nao indicou um novo id inicial",
         u"O serviço não indicou a próxima página: importe de novo e, se repetir, avise a Quintara"},
        {"request without its database", [&] { write_request("500", ""); }, run_failure + "Database name is missing",
         u"O pedido de importação não traz pathBancoDados: confira ConfigImporta.ini"},
    };
    // prepare runs after write_request, which lets the last case replace the request with one
    // lacking pathBancoDados.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        // Scripts are dropped between cases so no answer carries into the next case.
        service->clear_scripts();
        write_request("500");
        c.prepare();
        RecordingShell shell;
        std::string err;
        EXPECT_EQ(ImportRun::Ending::quit, run_once(&err, &shell));
        EXPECT_TRUE(read_file_bytes(dir / "ConfigImporta.ret").starts_with(utf8_bom + c.outcome_start))
            << read_file_bytes(dir / "ConfigImporta.ret");
        // A failed run gives the shell exactly one hint. Standard error carries "Resultado:
        // <hint>; detalhe: " followed by the result text.
        ASSERT_EQ(1u, shell.hints.size());
        EXPECT_EQ(c.line, shell.hints.front());
        EXPECT_NE(std::string::npos, err.find("Resultado: " + utf16_to_utf8(c.line) + "; detalhe: " + c.outcome_start))
            << err;
    }
}

// A misspelt key is named in the log and on standard error; the run goes on
// as it would without the key.
TEST_F(WholeRun, MisspeltRequestKeyIsNamedAndTheRunGoesOn)
{
    // The key pathBancoDado is missing its final s. With no database path, the run fails exactly
    // as in the empty-path case.
    write_file_bytes(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=" + token + "\r\npathBancoDado=" +
                                                    database.file.string() + "\r\nReg_por_trafego=500\r\n");
    std::string err;
    EXPECT_EQ(ImportRun::Ending::quit, run_once(&err));

    EXPECT_EQ(utf8_bom + run_failure + "Database name is missing", read_file_bytes(dir / "ConfigImporta.ret"));
    const std::string log = read_file_bytes(dir / "ConfigImporta.log");
    // The log and standard error both name the missing key along with the keys that were read, and
    // then name the unknown key.
    for (const std::string line : {"ConfigImporta.ini: falta a chave pathBancoDados (chaves lidas: token_quintara, "
                                   "pathBancoDado, Reg_por_trafego)\n",
                                   "ConfigImporta.ini: chave desconhecida pathBancoDado\n"}) {
        EXPECT_NE(std::string::npos, log.find(line)) << log;
        EXPECT_NE(std::string::npos, err.find(line)) << err;
    }
}

// The shell is told each step of each page, each skipped product and the
// end, in that order, with what the committed pages hold; it serves its
// messages between pages.
TEST_F(WholeRun, ShellIsToldEachStepEachSkipAndTheEnd)
{
    // "UNIDADE" has 7 characters for a column of 5, so product 2 is skipped on every page that
    // carries it.
    const Product refused = {.codigo = 2, .unidadeBalanca = "UNIDADE"};  // uni_bal is a varchar(5)
    struct Case {
        std::string name;
        std::string page_size;
        std::vector<std::pair<int, ScriptedAnswer>> pages;
        std::vector<std::u16string> database_setup = {};
        bool service_down = false;
        // Commit events carry running totals over committed pages. In "refused commit", the commit
        // trigger rejects page 2 because it wrote product 3, so the failure reports page 1's
        // totals: 1 written, 0 skipped, despite page 2's skip event.
        std::vector<std::string> events;
    } cases[] = {
        {"clean",
         "1",
         {{0, page({{.codigo = 1}}, 1)}, {1, page({{.codigo = 2}}, 0)}},
         {},
         false,
         {"query 1", "write 1", "commit 1: 1 pages, 1 written, 0 skipped", "query 2", "write 2",
          "commit 2: 2 pages, 2 written, 0 skipped", "imported: 2 pages, 2 written, 0 skipped"}},
        {"skips",
         "2",
         {{0, page({{.codigo = 1}, refused}, 3)}, {3, page({refused, {.codigo = 3}}, 0)}},
         {},
         false,
         {"query 1", "write 1", "skip 2", "commit 1: 1 pages, 1 written, 1 skipped", "query 2", "write 2", "skip 2",
          "commit 2: 2 pages, 2 written, 2 skipped", "imported: 2 pages, 2 written, 2 skipped"}},
        {"failing page",
         "1",
         {{0, page({{.codigo = 1}}, 1)}, {1, ScriptedAnswer(500, "{\"message\":\"falhou\"}")}},
         {},
         false,
         {"query 1", "write 1", "commit 1: 1 pages, 1 written, 0 skipped", "query 2",
          "failed: 1 pages, 1 written, 0 skipped"}},
        {"refused commit",
         "1",
         {{0, page({{.codigo = 1}}, 1)}, {1, page({refused, {.codigo = 3}}, 0)}},
         {u"create exception commit_refused 'commit refused'",
          u"create trigger refuse_product_3 on transaction commit as begin "
          u"if (exists(select 1 from Mercadorias where cod_red = 3)) then exception commit_refused; end"},
         false,
         {"query 1", "write 1", "commit 1: 1 pages, 1 written, 0 skipped", "query 2", "write 2", "skip 2",
          "failed: 1 pages, 1 written, 0 skipped"}},
        {"service down", "1", {}, {}, true, {"query 1", "failed: 0 pages, 0 written, 0 skipped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase fresh;
        if (!c.database_setup.empty()) execute_statements(fresh.file.string(), c.database_setup);
        serve_catalogue({.products = 0});
        for (const auto& [start_id, answer] : c.pages) service->script(page_path(c.page_size, start_id), answer);
        write_request(c.page_size, fresh.file.string());

        // The service-down case points the run at loopback port 1 instead of the substitute
        // service, so the first query fails with zero totals.
        const std::string base_url = c.service_down ? "https://127.0.0.1:1/" : service->base_url();
        RunObjects objects(dir.path(), base_url);
        std::string err;
        err = standard_error_of([&] { EXPECT_EQ(ImportRun::Ending::quit, objects.run.timerImportTimer()); });

        EXPECT_EQ(c.events, objects.shell.events) << err;
        // substr(3) drops the 3-byte BOM; the shell must be told the outcome once, in the same
        // text as the file.
        EXPECT_EQ(std::vector<std::u16string>{utf8_to_utf16(read_file_bytes(dir / "ConfigImporta.ret").substr(3))},
                  objects.shell.outcomes);
        for (const auto& skipped : objects.shell.skipped)
            EXPECT_NE(std::string::npos,
                      err.find(utf16_to_utf8(u"Produto " + skipped.codigo + u" ignorado: " + skipped.reason)))
                << err;
        // The shell serves its messages between pages, so there is at least one dispatch per
        // scripted page.
        EXPECT_GE(objects.shell.dispatches, static_cast<int>(c.pages.size()));
        EXPECT_TRUE(objects.shell.failure_boxes.empty());
        // Every call to the shell must come on the thread that started the run.
        EXPECT_EQ(0, objects.shell.calls_off_thread);
    }
}

// The outcome stands, but the operator learns that the service may send
// the catalogue again.
TEST_F(WholeRun, RefusedConfirmationIsReported)
{
    service->script(page_path("500", 0), page({{.codigo = 1}}, 0));
    // The confirmation answers 500, yet the result file still records import_ok.
    service->script(QuintaraService::confirmation_path, ScriptedAnswer(500, "{\"message\":\"falhou\"}"));
    write_request("500");
    std::string err;
    EXPECT_EQ(ImportRun::Ending::quit, run_once(&err));
    EXPECT_EQ(utf8_bom + import_ok, read_file_bytes(dir / "ConfigImporta.ret"));
    EXPECT_NE(std::string::npos, err.find("Confirmação de recebimento recusada: o servico respondeu HTTP 500")) << err;
}

// A tick that the shell delivers while the run dispatches its messages
// finds the run in progress and starts nothing.
TEST_F(WholeRun, TickDuringTheRunIsDropped)
{
    service->script(page_path("500", 0), page({{.codigo = 1}}, 0));
    write_request("500");
    RunObjects objects(dir.path(), service->base_url());
    std::vector<ImportRun::Ending> nested;
    // Each dispatch re-enters timerImportTimer while the outer run is still in progress, and each
    // nested tick must end tick_dropped.
    objects.shell.on_dispatch = [&] { nested.push_back(objects.run.timerImportTimer()); };

    EXPECT_EQ(ImportRun::Ending::quit, objects.run.timerImportTimer());
    ASSERT_FALSE(nested.empty());
    for (auto ending : nested) EXPECT_EQ(ImportRun::Ending::tick_dropped, ending);
    int page_requests = 0;
    for (const auto& r : service->received())
        if (r.method == "GET" && r.target.find(QuintaraService::products_path) != std::string::npos) ++page_requests;
    // A single page request shows that no nested tick started a second run.
    EXPECT_EQ(1, page_requests);
    EXPECT_EQ(utf8_bom + import_ok, read_file_bytes(dir / "ConfigImporta.ret"));
}

// The result file cannot be written, not even the failure's own text: the
// failure escapes to the shell's box and nothing else is done.
TEST_F(WholeRun, ResultThatCannotBeWrittenReachesTheFailureBox)
{
    // A directory at the result file's path makes every write fail, including the write of the
    // failure's own text. The run therefore ends failure_shown.
    std::filesystem::create_directory(dir / "ConfigImporta.ret");
    RecordingShell shell;
    std::string err;
    EXPECT_EQ(ImportRun::Ending::failure_shown, run_once(&err, &shell));
    // What to check first, then the system's text.
    const std::u16string file = utf8_to_utf16((dir / "ConfigImporta.ret").string());
    // The box uses the failure_with_hint shape: the hint, a newline, "detalhe: ", then the
    // system's text.
    const auto expected = u"Não foi possível gravar " + file + u": verifique as permissões da pasta\ndetalhe: " +
                          u"Cannot write file \"" + file + u"\": Is a directory";
    EXPECT_EQ(std::vector<std::u16string>{expected}, shell.failure_boxes);
    // The operator is told in Portuguese what to check, on standard error
    // and in the log.
    const std::string hint =
        "Não foi possível gravar " + (dir / "ConfigImporta.ret").string() + ": verifique as permissões da pasta";
    EXPECT_NE(std::string::npos, err.find(hint)) << err;
    EXPECT_NE(std::string::npos, read_file_bytes(dir / "ConfigImporta.log").find(hint));
}

}  // namespace
