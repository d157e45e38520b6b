/*
 * Checks how a failure becomes the line an operator reads. failure_hint and failure_with_hint are
 * run on fixed English failure texts, both bare and wrapped by run_failure_text.
 * ClientLibrary::file_names_text is checked for each platform. failure_line is checked against
 * FailureCause values of three origins: failed service exchanges, real attach attempts through the
 * client library (a local file and a Firebird server), and errors built in place. Each case is
 * compared with one exact expected line.
 */
#include "sync/failure_hints.h"

#include "api/service_exchange.h"
#include "db/firebird/client_library.h"
#include "db/firebird/database_error.h"
#include "db/firebird/ib_database.h"
#include "support/temp_dir.h"
#include "support/test_firebird_server.h"
#include "sync/outcome_texts.h"
#include "tools/quintara_service.h"
#include "util/result_file.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The texts the back office reads stay English; the operator gets a line
// in Portuguese before them, whether the failure comes alone or inside the
// run's outcome.
TEST(FailureHints, FixedEnglishFailuresGetAPortugueseHint)
{
    // The hint names the platform's own client library files, so the same expectation holds on
    // each platform without a branch.
    const std::u16string library_hint =
        u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
        u") não foi encontrada ao lado do programa nem no caminho do sistema: instale o cliente do Firebird";
    const std::u16string write_hint =
        u"Não foi possível gravar /pasta/ConfigImporta.ret: verifique as permissões da pasta";
    const std::u16string library_missing =
        u"InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality";
    const std::u16string cannot_write = u"Cannot write file \"/pasta/ConfigImporta.ret\": Access denied.";
    // A nullopt hint means failure_hint recognises nothing, and failure_with_hint must then return
    // the failure unchanged. The unrecognised inputs are a file text cut before its closing quote,
    // a page error, the success text and the empty string.
    const struct {
        std::u16string failure;
        std::optional<std::u16string> hint;
    } cases[] = {
        {library_missing, library_hint},
        {run_failure_text(library_missing), library_hint},
        {cannot_write, write_hint},
        {run_failure_text(cannot_write), write_hint},
        {u"Cannot write file \"/pasta/sem fim", std::nullopt},
        {u"ERRO: a pagina iniciada no id 0 nao indicou um novo id inicial; importacao interrompida", std::nullopt},
        {u"Importacao de dados Ok", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hint, failure_hint(c.failure)) << utf16_to_utf8(c.failure);
        // The combined form is the hint, a newline, "detalhe: " and then the failure word for
        // word. For example, cannot_write becomes write_hint + "\ndetalhe: Cannot write file
        // \"/pasta/ConfigImporta.ret\": Access denied."
        EXPECT_EQ(c.hint ? *c.hint + u"\ndetalhe: " + c.failure : c.failure, failure_with_hint(c.failure))
            << utf16_to_utf8(c.failure);
    }
}

// On Windows two DLL names are listed, joined by "ou"; elsewhere a single shared-object name is
// given.
TEST(FailureHints, ClientLibraryIsNamedAsThisPlatformLoadsIt)
{
#ifdef _WIN32
    EXPECT_EQ(u"gds32.dll ou fbclient.dll", ClientLibrary::file_names_text());
#else
    EXPECT_EQ(u"libfbclient.so.2", ClientLibrary::file_names_text());
#endif
}

// The failure as the run meets it, from the service, the database engine
// or the system, and the one line a person reads of it.
TEST(FailureHints, EachFailureTellsWhatFailedAndWhatToDo)
{
    // Every exchange case is a failed page GET that differs only in HTTP status and LostExchange.
    // Status 0 goes with losses where no HTTP answer arrived.
    const auto exchange = [](long status, LostExchange lost) {
        return cause_of_exchange(
            {.method = "GET", .url = u"https://x/", .call = ServiceCall::page, .status = status, .lost = lost});
    };
    // Refused by the engine itself: a database the server cannot find, a
    // login it does not know, a server nobody serves.
    const auto attach = [](const std::u16string& name, const std::u16string& password) {
        // Really loads the client library and connects, so the cause comes from the engine's own
        // refusal rather than from an error built by the test.
        IBDatabase database(ClientLibrary::load());
        database.set_params({u"user_name=SYSDBA", u"password=" + password});
        database.set_database_name(name);
        try {
            database.connect();
        } catch (const std::exception& failure) {
            return cause_of_failure(failure);
        }
        // Reaching this line means the attach succeeded. The case is marked failed, and a generic
        // database_failure cause is still returned so the loop can go on.
        ADD_FAILURE() << "attached to " << utf16_to_utf8(name);
        return FailureCause(FailureCause::Kind::database_failure);
    };
    TempDir dir;
    // A file path inside a fresh temporary directory that nothing created, opened directly by
    // path.
    const std::u16string missing = utf8_to_utf16((dir / "sem_banco.fdb").string());
    // The same absent file named through the test server; it is paired with the wrong password
    // "outra" to get the login refusal.
    const std::u16string on_server = utf8_to_utf16(firebird_server().database_name(dir / "sem_banco.fdb"));
    int closed_port;
    {
        // The service only lends a free port and is stopped at the end of this block, so `nobody`
        // points at a port it no longer serves.
        QuintaraService gone;
        closed_port = gone.port();
    }
    // Server address in host/port:path form, aimed at the closed port.
    const std::u16string nobody = u"127.0.0.1/" + utf8_to_utf16(std::to_string(closed_port)) + u":/x.fdb";
    const struct {
        const char* failure;
        std::function<FailureCause()> cause;
        std::u16string line;
    } cases[] = {
        {"HTTP 401", [&] { return exchange(401, LostExchange::final); },
         u"O serviço recusou o token (HTTP 401): confira o token no pedido de importação"},
        {"HTTP 403", [&] { return exchange(403, LostExchange::final); },
         u"O serviço recusou o token (HTTP 403): confira o token no pedido de importação"},
        {"HTTP 502", [&] { return exchange(502, LostExchange::final); },
         u"O serviço não respondeu uma página de produtos (HTTP 502): importe de novo mais tarde e, se repetir, "
         u"avise a Quintara"},
        {"refused", [&] { return exchange(0, LostExchange::refused); },
         u"O serviço recusou a conexão: confira o endereço do serviço, a rede e o proxy"},
        {"name", [&] { return exchange(0, LostExchange::name_not_found); },
         u"O endereço do serviço não foi encontrado: confira o endereço do serviço, o DNS e a rede"},
        {"time-out", [&] { return exchange(0, LostExchange::timed_out); },
         u"O serviço não respondeu a tempo: confira a rede e o proxy, e importe de novo mais tarde"},
        {"certificate", [&] { return exchange(0, LostExchange::certificate_refused); },
         u"O certificado do serviço foi recusado: confira a data e a hora do computador e os certificados "
         u"instalados"},
        {"cut", [&] { return exchange(0, LostExchange::cut); },
         u"A conexão com o serviço caiu: confira a rede e importe de novo"},
        {"database missing", [&] { return attach(missing, u"plumbdoor"); },
         u"O banco de dados não foi encontrado: confira pathBancoDados no pedido de importação"},
        {"login refused", [&] { return attach(on_server, u"outra"); },
         u"O banco de dados recusou o login SYSDBA: confira a senha do SYSDBA no servidor Firebird"},
        {"server gone", [&] { return attach(nobody, u"plumbdoor"); },
         u"O servidor do banco de dados não respondeu: confira se o Firebird está no ar e o endereço em "
         u"pathBancoDados"},
        {"database in use",
         [] {
             // Built directly from the engine's message text, SQL code -902 and two status codes.
             return cause_of_failure(DatabaseError(u"I/O error during \"lock\" operation for file \"/x.fdb\"\r\n"
                                                   u"Database already opened with engine instance, incompatible with "
                                                   u"current",
                                                   -902, {335544344, 335544364}));
         },
         u"O banco de dados está aberto por outro programa: use o servidor Firebird em pathBancoDados, ou feche o "
         u"outro programa"},
        {"file not written",
         [] { return cause_of_failure(ResultFileError(u"/x/ConfigImporta.ret", u"Access denied", false)); },
         u"Não foi possível gravar /x/ConfigImporta.ret: verifique as permissões da pasta"},
        {"disk full",
         [] { return cause_of_failure(ResultFileError(u"/x/ConfigImporta.ret", u"No space left on device", true)); },
         u"O disco está cheio: não foi possível gravar /x/ConfigImporta.ret; libere espaço e importe de novo"},
        {"client library",
         [] {
             // The client library case is recognised from the fixed English text alone, carried by
             // a plain Error.
             return cause_of_failure(Error(u"InterBase library gds32.dll not found in the path. Please install "
                                           u"InterBase to use this functionality"));
         },
         u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
             u") não foi encontrada ao lado do programa nem no caminho do sistema: instale o cliente do Firebird"},
        {"client library without an entry point",
         [] {
             // A library that loads but lacks an entry point gets a different line from one that
             // is not found at all.
             return cause_of_failure(Error(u"System Error.  Code: 0.\r\n/x/libfbclient.so.2: undefined symbol: "
                                           u"isc_database_info"));
         },
         u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
             u") encontrada está incompleta ou é de outro produto: reinstale o cliente do Firebird"},
    };
    // Causes are built inside the loop, so the attach attempts run one at a time; each must map to
    // exactly its expected line.
    for (const auto& c : cases) EXPECT_EQ(c.line, failure_line(c.cause())) << c.failure;
}

}  // namespace
