// An import while the shop is open: other stations sell the products the
// run is writing, before, during and after it writes them.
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

INSTANTIATE_TEST_SUITE_P(Both, OpenShop, ::testing::Values(DatabaseMode::embedded, DatabaseMode::server),
                         [](const auto& info) { return info.param == DatabaseMode::server ? "server" : "embedded"; });

}  // namespace
