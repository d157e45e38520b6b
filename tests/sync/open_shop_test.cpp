// An import while the shop is open: other stations sell the products the
// run is writing, before, during and after it writes them, and the link to
// the service drops exchanges.
#include "support/cutting_relay.h"
#include "sync/run_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace run_fixture;

class OpenShop : public ImportRunTest, public ::testing::TestWithParam<DatabaseMode> {
protected:
    static void SetUpTestSuite() { use_utf8_locale(); }

    std::string name() const { return database_name(GetParam()); }

    // Products 1 to 4 in the shop already, to be imported again two a page.
    void serve_two_pages()
    {
        execute_statements(name(), {u"insert into Mercadorias (cod_red, nom_mer, QTD_EST) values (1, 'Antigo', 5)",
                                    u"insert into Mercadorias (cod_red, nom_mer, QTD_EST) values (2, 'Antigo', 5)",
                                    u"insert into Mercadorias (cod_red, nom_mer, QTD_EST) values (3, 'Antigo', 5)",
                                    u"insert into Mercadorias (cod_red, nom_mer, QTD_EST) values (4, 'Antigo', 5)"});
        service->script(page_path("2", 0), page({{.codigo = 1}, {.codigo = 2}}, 2));
        service->script(page_path("2", 2), page({{.codigo = 3}, {.codigo = 4}}, 0));
        write_request("2", name());
    }

    void sell(int code, int stock)
    {
        execute_statements(name(), {u"update Mercadorias set QTD_EST = " + utf8_to_utf16(std::to_string(stock)) +
                                    u" where cod_red = " + utf8_to_utf16(std::to_string(code))});
    }

    Rows stock() const { return utf8_rows(read_rows(name(), u"select cod_red, QTD_EST from Mercadorias order by 1")); }

    int confirmations() const
    {
        int count = 0;
        for (const auto& r : service->received())
            if (r.target == std::string("/") + QuintaraService::confirmation_path) ++count;
        return count;
    }
};

// Sales committed once the run is under way: one of a product it has
// written, which keeps the sale (the last writer wins, as between any two
// stations), one of a product it writes later, which takes the
// catalogue's, neither a conflict.
TEST_P(OpenShop, SalesCommittedDuringTheRunNeitherConflictNorGetLost)
{
    serve_two_pages();
    RunObjects objects(dir.path(), service->base_url());
    int dispatches = 0;
    objects.shell.on_dispatch = [&] {
        if (++dispatches != 2) return;  // before the first page, then after each
        sell(1, -1);
        sell(3, -3);
    };
    const std::string err = standard_error_of([&] { objects.run.timerImportTimer(); });

    EXPECT_EQ(utf8_bom + import_ok, read_file_bytes(dir / "ConfigImporta.ret")) << err;
    EXPECT_EQ((Rows{{"1", "-1"}, {"2", "10"}, {"3", "10"}, {"4", "10"}}), stock());
    EXPECT_EQ(std::string::npos, err.find("conflito")) << err;
    EXPECT_EQ(1, confirmations());
}

// A sale holds one of the page's products past the write's lock time-out:
// the page is rolled back and, once the sale is over, written again whole.
TEST_P(OpenShop, PageHeldUpByASaleIsWrittenAgainOnceTheSaleIsOver)
{
    serve_two_pages();
    StationHoldingRow sale(name(), 2);
    RunObjects objects(dir.path(), service->base_url());
    objects.dtmApi.lock_timeout_seconds = 1;
    const std::string retry_line = "Página 1: conflito com outra estação no produto 2, nova tentativa 2 de 3";
    auto released = std::async(std::launch::async, [&] {
        for (int looked = 0; looked < 600; ++looked) {
            if (read_file_bytes(dir / "ConfigImporta.log").find(retry_line) != std::string::npos) {
                sale.commit();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    });
    std::string err = standard_error_of([&] { objects.run.timerImportTimer(); });
    ASSERT_TRUE(released.get()) << err;

    EXPECT_EQ(utf8_bom + import_ok, read_file_bytes(dir / "ConfigImporta.ret")) << err;
    EXPECT_NE(std::string::npos, err.find(retry_line + "\n")) << err;
    EXPECT_EQ(std::string::npos, err.find("nova tentativa 3 de 3")) << err;
    EXPECT_EQ((Rows{{"1", "Produto"}, {"2", "Produto"}, {"3", "Produto"}, {"4", "Produto"}}),
              utf8_rows(read_rows(name(), u"select cod_red, nom_mer from Mercadorias order by 1")));
    // The page was counted once, its products too.
    EXPECT_NE(std::string::npos, err.find("Resumo: 2 páginas, 0 produtos inseridos, 4 atualizados")) << err;
    EXPECT_EQ(1, confirmations());
}

// The service behind a relay that breaks chosen exchanges; the tries wait
// as they do in a shop.
class FlakyLink : public ImportRunTest, public ::testing::Test {
protected:
    static void SetUpTestSuite() { use_utf8_locale(); }

    FlakyLink()
    {
        service->script(page_path("2", 0), page({{.codigo = 1}, {.codigo = 2}}, 2));
        service->script(page_path("2", 2), page({{.codigo = 3}, {.codigo = 4}}, 0));
        write_request("2");
    }

    // One run; what standard error got.
    std::string run()
    {
        return standard_error_of([&] { objects.run.timerImportTimer(); });
    }

    int requests_to(const std::string& path) const
    {
        int count = 0;
        for (const auto& r : service->received())
            if (r.target == "/" + path) ++count;
        return count;
    }

    std::string outcome() const { return read_file_bytes(dir / "ConfigImporta.ret"); }
    Rows products() const
    {
        return utf8_rows(read_rows(database.file.string(), u"select cod_red from Mercadorias order by 1"));
    }

    CuttingRelay relay{{service->base_url(), service->ca_file()}};
    ScopedEnvironment trust_relay{"CURL_CA_BUNDLE", relay.ca_file().string()};
    RunObjects objects{dir.path(), relay.base_url()};
};

// A page or a probe lost midway through its answer is asked for again, from
// the same start; the page is written once, whole.
TEST_F(FlakyLink, ExchangeCutMidAnswerIsAskedForAgain)
{
    struct {
        std::string path;
        std::string told;
    } cases[] = {
        {page_path("2", 2), "Página 2: nova tentativa 2 de 5 em 0,"},
        {QuintaraService::status_path, "Página 1, status do serviço: nova tentativa 2 de 5 em 0,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        relay.fault(c.path, RelayFault::cut_answer);
        const std::string err = run();

        EXPECT_EQ(utf8_bom + import_ok, outcome()) << err;
        const auto told = err.find(c.told);
        ASSERT_NE(std::string::npos, told) << err;
        EXPECT_NE(std::string::npos,
                  err.find(" s (conexão interrompida: Transferred a partial file (transfer closed with ", told))
            << err;
        EXPECT_EQ((Rows{{"1"}, {"2"}, {"3"}, {"4"}}), products());
        EXPECT_EQ(1, requests_to(QuintaraService::confirmation_path));
        service->clear_received();
        write_request("2");
    }
}

// A service that says it is busy is asked again once its Retry-After has
// passed.
TEST_F(FlakyLink, BusyPageIsAskedForAgainAfterTheWaitItAsks)
{
    relay.busy_retry_after(std::chrono::seconds(2));
    relay.fault(page_path("2", 0), RelayFault::busy);
    const std::string err = run();

    EXPECT_EQ(utf8_bom + import_ok, outcome()) << err;
    EXPECT_NE(std::string::npos, err.find("Página 1: nova tentativa 2 de 5 em 2,0 s (HTTP 503)\n")) << err;
    EXPECT_EQ((Rows{{"1"}, {"2"}, {"3"}, {"4"}}), products());
}

// The confirmation goes again only when it never left: one cut after it
// reached the service is not sent twice, and the outcome stands; one whose
// connection broke in its handshake is sent again.
TEST_F(FlakyLink, ConfirmationIsSentAgainOnlyWhenItNeverLeft)
{
    relay.fault(QuintaraService::confirmation_path, RelayFault::cut_answer);
    std::string err = run();
    EXPECT_EQ(utf8_bom + import_ok, outcome()) << err;
    EXPECT_EQ(1, requests_to(QuintaraService::confirmation_path));
    EXPECT_NE(std::string::npos, err.find("Confirmação de recebimento não enviada: ERRO:REST request failed: "
                                          "Transferred a partial file"))
        << err;
    EXPECT_EQ(std::string::npos, err.find("Confirmação de recebimento: nova tentativa")) << err;

    // The confirmation alone opens a connection of its own once the last
    // page is committed: the run's pages went through the fetcher's.
    service->clear_received();
    write_request("2");
    RunObjects second(dir.path(), relay.base_url());
    second.shell.on_event = [&](const std::string& event) {
        if (event.starts_with("commit 2")) relay.reset_next_connections(1);
    };
    err = standard_error_of([&] { second.run.timerImportTimer(); });
    EXPECT_EQ(utf8_bom + import_ok, outcome()) << err;
    EXPECT_EQ(1, requests_to(QuintaraService::confirmation_path));
    EXPECT_NE(std::string::npos, err.find("Confirmação de recebimento: nova tentativa 2 de 5 em 0,")) << err;
    EXPECT_NE(std::string::npos, err.find(" s (TLS interrompido: SSL connect error")) << err;
}

// A service that stays busy: five probes, then the run ends as it always
// has, unconfirmed, within the probe's bound.
TEST_F(FlakyLink, ServiceThatStaysDownEndsTheRunWithinTheBound)
{
    relay.busy_retry_after(std::chrono::seconds(1));
    relay.fault(QuintaraService::status_path, RelayFault::busy, 1, -1);
    const auto started = std::chrono::steady_clock::now();
    const std::string err = run();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(outcome().starts_with(utf8_bom + "ERRO-Status: Servidor-API não responde (" + relay.base_url() +
                                      "api/getStatus) "))
        << outcome();
    for (const char* next_try : {"2", "3", "4", "5"})
        EXPECT_NE(std::string::npos,
                  err.find(std::string("Página 1, status do serviço: nova tentativa ") + next_try + " de 5 em "))
            << err;
    EXPECT_EQ(std::string::npos, err.find("nova tentativa 6")) << err;
    EXPECT_EQ(0, requests_to(QuintaraService::status_path));
    EXPECT_EQ(0, requests_to(QuintaraService::confirmation_path));
    EXPECT_LT(took, std::chrono::seconds(3 + 60));
}

// The run ends while the page fetched ahead waits to be asked for again:
// the wait is cut short, and the run ends at once.
TEST_F(FlakyLink, RunThatEndsCutsTheWaitForAnotherTry)
{
    service->script(page_path("2", 0), page({R"({"codigo":1,"nome":"sem os demais membros"})", control(2)}));
    relay.busy_retry_after(std::chrono::seconds(30));
    relay.fault(page_path("2", 2), RelayFault::busy);
    objects.shell.on_event = [&](const std::string& event) {
        if (event != "write 1") return;
        // Page 2 was answered busy (after its probe, and page 1's two
        // exchanges): the fetcher waits half a minute now.
        for (int looked = 0; looked < 600 && relay.exchanges().size() < 4; ++looked)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    const auto started = std::chrono::steady_clock::now();
    const std::string err = run();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_TRUE(outcome().starts_with(utf8_bom + run_failure)) << outcome();
    ASSERT_EQ(4u, relay.exchanges().size());
    EXPECT_EQ(RelayFault::busy, relay.exchanges().back().fault);
    EXPECT_NE(std::string::npos, err.find("Página 2: nova tentativa 2 de 5 em 30,0 s (HTTP 503)")) << err;
    EXPECT_LT(took, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Both, OpenShop, ::testing::Values(DatabaseMode::embedded, DatabaseMode::server),
                         [](const auto& info) { return info.param == DatabaseMode::server ? "server" : "embedded"; });

}  // namespace
