/*
 * Tests of Tger_API against a local scripted service from ServiceTest: the status probe and its
 * back-off, product and people pages loaded into tables, request headers, confirmation posts,
 * error texts, retries with their waits, Retry-After, redirects, path escaping and charset
 * decoding. The fixture points its client at the service and replaces the retry pause with one
 * that only records each wait, so retries run at once. Each retry is also recorded, so tests can
 * count them and check their call kind and status. Cases that could inherit back-off or table
 * state from an earlier case build a fresh Tger_API and copy the fixture's settings into it.
 */
#include "api/uGer_API.h"

#include "support/test_service.h"
#include "util/utf.h"

namespace {

const std::string products = "api/operacoes-frente/getPessoasProdutos/PRODUTO/";

// Service options whose catalogue holds `count` products. The fixture's default of 3, with a page
// size of 2, makes the product list run over two pages.
ServiceOptions catalogue_of(std::size_t count)
{
    ServiceOptions options;
    options.catalogue.products = count;
    return options;
}

class GerApiTest : public ServiceTest {
protected:
    // Every test starts from this client: the service's base URL, the token "tok" and a page size
    // of "2".
    explicit GerApiTest(ServiceOptions options = catalogue_of(3)) : ServiceTest(std::move(options))
    {
        api.urlBase = utf8_to_utf16(service.base_url());
        api.token_de_acesso = u"tok";
        api.regPorTrafego = u"2";
        // The tries' waits are noted, not waited.
        api.retries.pause = [this](std::chrono::milliseconds wait, const std::stop_token&) {
            waits.push_back(wait);
            return true;
        };
        // Each retry is kept in order, so a test can check how many there were, which call made
        // each one and why.
        api.retries.on_retry = [this](const ExchangeRetry& retry) { retried.push_back(retry); };
    }

    // Counts only requests whose target is exactly "/" + path. A request with other segments or a
    // query string is not counted.
    int requests_to(const std::string& path) const
    {
        int count = 0;
        for (const auto& r : service.received())
            if (r.target == "/" + path) ++count;
        return count;
    }

    // The absolute target the service should log for a products page with the given segments.
    std::string products_page(const std::string& segments) const { return "/" + products + segments; }

    Tger_API api;
    // One entry per pause, in the order the retries asked for them. expect_backoff checks entry i
    // against the i-th step.
    std::vector<std::chrono::milliseconds> waits;
    std::vector<ExchangeRetry> retried;
};

TEST(GerApiCreation, BaseUrlComesFromTheEnvironmentAndEndsInASlash)
{
    struct {
        std::optional<std::string> environment;
        std::u16string expected;  // empty: the compiled-in default
    } cases[] = {
        {"https://x.example/base", u"https://x.example/base/"},
        {"https://y.example/", u"https://y.example/"},
        {std::nullopt, u""},
        {"", u""},
    };
    for (const auto& c : cases) {
        // The client reads the variable when it is built, so each case builds its own Tger_API
        // while the variable is set or unset for this scope only.
        ScopedEnvironment environment("QUINTARA_BASE_URL", c.environment);
        Tger_API api;
        if (c.expected.empty()) {
            EXPECT_TRUE(api.urlBase.starts_with(u"https://")) << utf16_to_utf8(api.urlBase);
            EXPECT_TRUE(api.urlBase.ends_with(u"/")) << utf16_to_utf8(api.urlBase);
        } else {
            EXPECT_EQ(c.expected, api.urlBase);
        }
        EXPECT_EQ(u"demoAccessKeyX", api.token_de_acesso);
        EXPECT_EQ(u"{", api.chvA);
        EXPECT_EQ(u"}", api.chvF);
    }
}

// The body, with its surrounding whitespace trimmed, must be exactly 200. The HTTP status and the
// content type do not matter: a 503 whose body is " 200\n" passes. A quoted, decimal or object
// body fails, and for the object StrRetornoStatus keeps only `{"status":`.
TEST_F(GerApiTest, StatusIsJudgedByTheCompactBodyAlone)
{
    struct {
        int status;
        std::string body;
        std::string content_type;
        bool expected;
        std::u16string retorno;
    } cases[] = {
        {200, "200", "application/json", true, u"200"},
        {503, " 200\n", "text/plain", true, u"200"},
        {200, "\"200\"", "application/json", false, u"\"200\""},
        {200, "{\"status\":200}", "application/json", false, u"{\"status\":"},
        {200, "200.0", "application/json", false, u"200.0"},
        {200, "", "application/json", false, u"Response content is empty"},
        {200, "<html>up</html>", "text/html", false, u"Response content is not valid JSON"},
    };
    for (const auto& c : cases) {
        service.script("api/getStatus", {c.status, c.body, c.content_type});
        Tger_API fresh;
        fresh.urlBase = api.urlBase;
        // The clock is fixed at 1000. A failure therefore sets the count to 1 and the deadline to
        // 1000 + 180 = 1180, and a success resets both to 0.
        fresh.clock = [] { return 1000; };
        EXPECT_EQ(c.expected, fresh.get_Status()) << c.body;
        EXPECT_EQ(c.retorno, fresh.StrRetornoStatus) << c.body;
        EXPECT_EQ(c.expected ? 0 : 1, fresh.timer_de_espera_multiplo) << c.body;
        EXPECT_EQ(c.expected ? 0 : 1180, fresh.timer_de_espera_sincronismo) << c.body;
    }
}

// Each failed probe sets the deadline to now + count × 180 s. Until that deadline has passed, no
// request goes out and the call returns false with the state unchanged. Example: a failure at
// 36181 with count 2 gives 36541. From 44000 with count 6 it gives 45080. The count stops at 10,
// so at 54000 the deadline is 55800. One success resets both to 0.
TEST_F(GerApiTest, StatusBackOffWaitsLongerAfterEachFailure)
{
    int now = 0;
    api.clock = [&now] { return now; };
    struct {
        int now;
        bool service_up;
        bool probes;  // a request reaches the service
        bool expected;
        int count;
        int deadline;
    } steps[] = {
        {36000, false, true, false, 1, 36180},  {36100, true, false, false, 1, 36180},
        {36180, true, false, false, 1, 36180},  // a deadline equal to now still waits
        {36181, false, true, false, 2, 36541},  {36542, true, true, true, 0, 0},
        {36543, false, true, false, 1, 36723},  {40000, false, true, false, 2, 40360},
        {41000, false, true, false, 3, 41540},  {42000, false, true, false, 4, 42720},
        {43000, false, true, false, 5, 43900},  {44000, false, true, false, 6, 45080},
        {46000, false, true, false, 7, 47260},  {48000, false, true, false, 8, 49440},
        {50000, false, true, false, 9, 51620},  {52000, false, true, false, 10, 53800},
        {54000, false, true, false, 10, 55800},  // never above 10 steps of 180 s
        {56000, true, true, true, 0, 0},        {56001, true, true, true, 0, 0},
    };
    for (const auto& s : steps) {
        // The clock lambda captures `now` by reference, so each step's time is what the client
        // reads.
        now = s.now;
        // With the scripts cleared, the service's own answer passes the probe. Otherwise the probe
        // gets a 500 whose JSON body is not 200.
        if (s.service_up)
            service.clear_scripts();
        else
            service.script("api/getStatus", {500, "{\"message\":\"down\"}"});
        service.clear_received();
        EXPECT_EQ(s.expected, api.get_Status()) << s.now;
        // A step that probes sends exactly one request, and a step still within the deadline sends
        // none.
        EXPECT_EQ(s.probes, service.received().size() == 1) << s.now;
        EXPECT_EQ(s.count, api.timer_de_espera_multiplo) << s.now;
        EXPECT_EQ(s.deadline, api.timer_de_espera_sincronismo) << s.now;
    }
}

// Each load first sends a status probe, then the page. Memo keeps the page's raw JSON text. The
// three-product catalogue with pages of 2 gives three rows from start 0 and two from start 2, the
// last of which has codigo 0.
TEST_F(GerApiTest, PageIsParsedIntoTheTableWithItsControlRecord)
{
    EXPECT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"0"));
    ASSERT_EQ(3u, api.tblProdutos.RecordCount());
    api.tblProdutos.First();
    EXPECT_EQ(1, api.tblProdutos.FieldByName(u"codigo").AsInteger());
    api.tblProdutos.Next();
    api.tblProdutos.Next();
    EXPECT_EQ(u"Bearer tok", api.tblProdutos.FieldByName(u"nome").AsString());
    EXPECT_EQ(2, api.tblProdutos.FieldByName(u"codigo").AsInteger());
    EXPECT_EQ(3, api.tblProdutos.FieldByName(u"apelidoProduto").AsInteger());
    EXPECT_TRUE(api.Memo.starts_with(u"[{\"codigo\":1,\"nome\":")) << utf16_to_utf8(api.Memo.substr(0, 40));

    EXPECT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"2"));
    ASSERT_EQ(2u, api.tblProdutos.RecordCount());
    api.tblProdutos.First();
    EXPECT_EQ(3, api.tblProdutos.FieldByName(u"codigo").AsInteger());
    api.tblProdutos.Next();
    EXPECT_EQ(0, api.tblProdutos.FieldByName(u"codigo").AsInteger());

    auto received = service.received();
    // The four requests are probe, page, probe, page. Index 2 is not checked here.
    ASSERT_EQ(4u, received.size());
    EXPECT_EQ("/api/getStatus", received[0].target);
    EXPECT_EQ(products_page("2/TODOS/0"), received[1].target);
    EXPECT_EQ(products_page("2/TODOS/2"), received[3].target);
}

// The token's + / = characters reach the Bearer header as they are, and the page size goes into
// the path. Comparing every remote port with the first one's shows that the probe, the page and
// the confirmation all used one connection. Neither the GET nor any other request carries
// Accept-Encoding or Expect.
TEST_F(GerApiTest, RequestsCarryExactlyTheAgreedHeadersOverOneConnection)
{
    api.token_de_acesso = u"a+b/c=";
    api.regPorTrafego = u"500";
    EXPECT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"0"));
    EXPECT_EQ(u"OK", api.envia_confirmacao_de_dados(u"Produtos"));

    auto received = service.received();
    ASSERT_EQ(3u, received.size());
    const ReceivedRequest& page = received[1];
    EXPECT_EQ("GET", page.method);
    EXPECT_EQ(products_page("500/TODOS/0"), page.target);
    EXPECT_EQ("HTTP/1.1", page.version);
    for (const auto& r : received) {
        EXPECT_EQ("Bearer a+b/c=", r.header("Authorization")) << r.target;
        EXPECT_EQ("application/json, text/plain; q=0.9, text/html;q=0.8,", r.header("Accept")) << r.target;
        EXPECT_EQ("utf-8, *;q=0.8", r.header("Accept-Charset")) << r.target;
        EXPECT_TRUE(r.header("User-Agent").value_or("").starts_with("importador/")) << r.target;
        EXPECT_EQ(std::nullopt, r.header("Accept-Encoding")) << r.target;
        EXPECT_EQ(std::nullopt, r.header("Expect")) << r.target;
        EXPECT_EQ(received[0].remote_port, r.remote_port) << r.target;
    }
    EXPECT_EQ(std::nullopt, page.header("Content-Type"));
}

// The choice is case-insensitive. A word containing "produtos" selects the PRODUTO address,
// "clientes" or an empty word selects PESSOA, and any other word keeps the last choice. So
// "outros" goes to PESSOA first and to PRODUTO after "Produtos". The PRODUTO address answers 500
// with HTML, yet the result stays "OK": the confirmation's answer does not change its outcome.
TEST_F(GerApiTest, ConfirmationPostsAnEmptyFormToTheChosenAddress)
{
    const std::string produto = "/api/operacoes-frente/updateData/PRODUTO";
    const std::string pessoa = "/api/operacoes-frente/updateData/PESSOA";
    struct {
        std::u16string which;
        std::string target;
    } cases[] = {
        {u"outros", pessoa},  // before any choice: the people address
        {u"Produtos", produto}, {u"PRODUTOS", produto}, {u"outros", produto},   {u"clientes", pessoa},
        {u"CliEntes", pessoa},  {u"", pessoa},          {u"produtos", produto},
    };
    service.script("api/operacoes-frente/updateData/PRODUTO", {500, "<html>broken</html>", "text/html"});
    for (const auto& c : cases) {
        service.clear_received();
        EXPECT_EQ(u"OK", api.envia_confirmacao_de_dados(c.which)) << utf16_to_utf8(c.which);
        auto received = service.received();
        ASSERT_EQ(1u, received.size());
        EXPECT_EQ("POST", received[0].method);
        EXPECT_EQ(c.target, received[0].target) << utf16_to_utf8(c.which);
        EXPECT_EQ("application/x-www-form-urlencoded", received[0].header("Content-Type"));
        EXPECT_EQ("0", received[0].header("Content-Length"));
        EXPECT_EQ("", received[0].body);
    }
}

// A "message" or "erro" field becomes "ERRO: " plus its text, with the slash in a/b written back
// escaped. An empty body gives "ERRO:" with no space. An error status whose body has neither
// field, such as the 401 with "error", gets the generic interrupted text. table_open records
// whether tblProdutos is active after each load: an empty array leaves it closed.
TEST_F(GerApiTest, ErrorAnswersBecomeErrorTexts)
{
    struct {
        int status;
        std::string body;
        std::string content_type;
        std::u16string expected;
        bool table_open;
    } cases[] = {
        {401, "{\"message\":\"Unauthenticated.\"}", "application/json", u"ERRO: Unauthenticated.", true},
        {500, "{\"erro\":\"a/b\"}", "application/json", u"ERRO: a\\/b", true},
        {200, "[]", "application/json", u"OK", false},
        {200, "", "application/json", u"ERRO:Response content is empty", false},
        // A number the table cannot hold fails only its own cell.
        {200, "[{\"codigo\":123456789012345678901}]", "application/json", u"OK", true},
        // A body the checker accepts is still refused under an error status.
        {503, "[]", "application/json",
         u"ERRO: o servico respondeu HTTP 503 a pagina iniciada no id 0; importacao interrompida", false},
        {500, "[{\"codigo\":1,\"nome\":\"A\"}]", "application/json",
         u"ERRO: o servico respondeu HTTP 500 a pagina iniciada no id 0; importacao interrompida", true},
        {401, "{\"error\":\"invalid token\"}", "application/json",
         u"ERRO: o servico respondeu HTTP 401 a pagina iniciada no id 0; importacao interrompida", true},
        {429, "{\"erro\":\"limite excedido\"}", "application/json", u"ERRO: limite excedido", true},
    };
    for (const auto& c : cases) {
        // Every case scripts the same first page on the fixture's shared client.
        service.script(products + "2/TODOS/0", {c.status, c.body, c.content_type});
        EXPECT_EQ(c.expected, api.load_dados_Produtos(u"TODOS", u"0")) << c.body;
        EXPECT_EQ(c.table_open, api.tblProdutos.Active()) << c.body;
    }
}

// A failed second page changes nothing from the first: its three rows and its Memo text stay as
// they were.
TEST_F(GerApiTest, PageThatIsNotJsonKeepsThePreviousRows)
{
    ASSERT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"0"));
    const std::u16string memo = api.Memo;
    service.script(products + "2/TODOS/2", {502, "<html><body>Bad gateway</body></html>", "text/html"});
    EXPECT_EQ(u"ERRO:Response content is not valid JSON", api.load_dados_Produtos(u"TODOS", u"2"));
    EXPECT_EQ(3u, api.tblProdutos.RecordCount());
    EXPECT_EQ(memo, api.Memo);
}

TEST_F(GerApiTest, UnreachableServiceFailsTheStatusProbe)
{
    {
        // The service stops when this scope ends, so the saved URL points at a port where nothing
        // listens.
        QuintaraService gone;
        api.urlBase = utf8_to_utf16(gone.base_url());
    }
    // The load fails at the probe and sends no page request. The probe's transport error appears
    // both in the returned text and in StrRetornoStatus.
    const std::u16string prefix =
        u"ERRO-Status: Servidor-API não responde (" + api.urlBase + u"api/getStatus) REST request failed: ";
    std::u16string result = api.load_dados_Produtos(u"TODOS", u"0");
    EXPECT_TRUE(result.starts_with(prefix)) << utf16_to_utf8(result);
    EXPECT_EQ(u"REST request failed: ", api.StrRetornoStatus.substr(0, 21));
    EXPECT_TRUE(api.envia_confirmacao_de_dados(u"Produtos").starts_with(u"ERRO:REST request failed: "));
    // Refused, neither left: each was tried five times.
    ASSERT_EQ(8u, retried.size());
    EXPECT_EQ(ServiceCall::status, retried.front().call);
    EXPECT_EQ(LostExchange::refused, retried.front().why.lost);
    EXPECT_EQ(ServiceCall::confirmation, retried.back().call);
    EXPECT_EQ(5, retried.back().next_try);
}

// Waits of 0.5, 1, 2 and 4 s, each a fifth more or less.
void expect_backoff(const std::vector<std::chrono::milliseconds>& waits, const char* what)
{
    // Wait i has a base of 500 << i ms and may be a fifth below or above it. Example: i = 2 gives
    // a base of 2000 and a range of 1600 to 2400. Only the recorded waits are checked, so none at
    // all passes.
    for (std::size_t i = 0; i < waits.size(); ++i) {
        const long long base = 500LL << i;
        EXPECT_GE(waits[i].count(), base * 4 / 5) << what << " wait " << i;
        EXPECT_LE(waits[i].count(), base * 6 / 5) << what << " wait " << i;
    }
}

// The link lost an exchange, or the service (or a gateway in front of it)
// said it was busy: the same request goes again, five times at most.
// Anything else it answers is final, and a probe is judged by its body
// whatever its status.
TEST_F(GerApiTest, LostOrBusyExchangesAreAskedForAgain)
{
    // `times` is how often the scripted answer is given before the catalogue's own answers take
    // over. A case with `requests` requests must have requests − 1 retries. Example: "probe busy
    // twice" gets 503, 503 and then the real answer, so 3 requests and 2 retries. A 500 probe, a
    // 404 page and an HTML page are not retried.
    const std::string page = products + "2/TODOS/0";
    const std::u16string status_failed = u"ERRO-Status: Servidor-API não responde (";
    struct {
        const char* what;
        std::string path;
        ScriptedAnswer answer;
        int times;  // then the catalogue's own answers; -1: for good
        std::u16string expected;  // the page's outcome, or how it starts
        int requests;
    } cases[] = {
        {"probe that passes by its body", "api/getStatus", {503, "200"}, -1, u"OK", 1},
        {"probe busy twice", "api/getStatus", {503, "{\"message\":\"down\"}"}, 2, u"OK", 3},
        {"probe behind a gateway that timed out", "api/getStatus", {504, "<html></html>", "text/html"}, 1, u"OK", 2},
        {"probe that failed", "api/getStatus", {500, "{\"message\":\"down\"}"}, 1, status_failed, 1},
        {"page busy once", page, {503, "[]"}, 1, u"OK", 2},
        {"page throttled once", page, {429, "{\"erro\":\"limite\"}"}, 1, u"OK", 2},
        {"page behind a gateway that failed", page, {502, "<html></html>", "text/html"}, 1, u"OK", 2},
        {"page not found", page, {404, "[]"}, 1, u"ERRO: o servico respondeu HTTP 404", 1},
        {"page of HTML", page, {200, "<html></html>", "text/html"}, 1, u"ERRO:Response content is not valid JSON", 1},
        {"page busy for good",
         page,
         {503, "[]"},
         -1,
         u"ERRO: o servico respondeu HTTP 503 a pagina iniciada no id 0; importacao interrompida",
         5},
    };
    for (const auto& c : cases) {
        // A fresh client per case keeps one case's failed-probe deadline from blocking the next
        // case. Copying `retries` keeps the fixture's hooks, so `waits` and `retried` still fill.
        Tger_API fresh;
        fresh.urlBase = api.urlBase;
        fresh.token_de_acesso = api.token_de_acesso;
        fresh.regPorTrafego = api.regPorTrafego;
        fresh.retries = api.retries;
        waits.clear();
        retried.clear();
        service.clear_scripts();
        service.clear_received();
        service.script(c.path, c.answer, c.times);

        const std::u16string outcome = fresh.load_dados_Produtos(u"TODOS", u"0");
        EXPECT_TRUE(outcome.starts_with(c.expected)) << c.what << ": " << utf16_to_utf8(outcome);
        EXPECT_EQ(c.requests, requests_to(c.path)) << c.what;
        ASSERT_EQ(static_cast<std::size_t>(c.requests - 1), retried.size()) << c.what;
        expect_backoff(waits, c.what);
        for (const auto& retry : retried) {
            // Every retry is attributed to the call of the scripted path and records the scripted
            // status.
            EXPECT_EQ(c.path == page ? ServiceCall::page : ServiceCall::status, retry.call) << c.what;
            EXPECT_EQ(c.answer.status, retry.why.status) << c.what;
        }
    }
}

// A value is either whole non-negative seconds or an HTTP-date in GMT measured from `now`. A date
// already past gives 0. A UTC zone, a negative number, a unit or an empty value gives no wait.
// Example: 10:00:12 GMT against 10:00 gives 12000 ms.
TEST(RetryAfter, ReadsSecondsOrADate)
{
    const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(10);
    struct {
        std::string value;
        std::optional<long long> expected_ms;
    } cases[] = {
        {"7", 7000},
        {"0", 0},
        {"Mon, 14 Dec 2026 10:00:12 GMT", 12000},
        {"Mon, 14 Dec 2026 09:59:00 GMT", 0},  // already past
        {"Mon, 14 Dec 2026 10:00:12 UTC", std::nullopt},
        {"-3", std::nullopt},
        {"7 s", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto wait = retry_after_of(c.value, now);
        ASSERT_EQ(c.expected_ms.has_value(), wait.has_value()) << c.value;
        if (wait) {
            EXPECT_EQ(*c.expected_ms, wait->count()) << c.value;
        }
    }
}

// A busy service says when to come back: the importer waits that long, up
// to half a minute, and never less than its own back-off.
TEST_F(GerApiTest, RetryAfterIsHonouredUpToHalfAMinute)
{
    const std::string page = products + "2/TODOS/0";
    struct {
        std::string retry_after;
        long long expected_min_ms;
        long long expected_max_ms;
    } cases[] = {
        {"7", 7000, 7000},
        {"90", 30000, 30000},
        {"0", 400, 600},
        {"later", 400, 600},
    };
    for (const auto& c : cases) {
        waits.clear();
        service.clear_scripts();
        ScriptedAnswer busy{503, "[]"};
        busy.headers = {{"Retry-After", c.retry_after}};
        service.script(page, busy, 1);
        EXPECT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"0")) << c.retry_after;
        ASSERT_EQ(1u, waits.size()) << c.retry_after;
        EXPECT_GE(waits[0].count(), c.expected_min_ms) << c.retry_after;
        EXPECT_LE(waits[0].count(), c.expected_max_ms) << c.retry_after;
    }
}

// Only a confirmation that never left is sent again: the service must not
// be told twice.
TEST_F(GerApiTest, ConfirmationAnsweredBusyIsNotSentAgain)
{
    // A 503 on the confirmation still gives "OK", with one request and no retry.
    service.script(QuintaraService::confirmation_path, {503, "busy"});
    EXPECT_EQ(u"OK", api.envia_confirmacao_de_dados(u"Produtos"));
    EXPECT_EQ(1, requests_to(QuintaraService::confirmation_path));
    EXPECT_TRUE(retried.empty());
}

// With CURL_CA_BUNDLE unset, only the system store is used to check the service's certificate. The
// handshake fails before any request is logged, and StrRetornoStatus starts with the transport
// error.
TEST_F(GerApiTest, CertificateFromAnUntrustedAuthorityIsRefused)
{
    ScopedEnvironment system_store_only("CURL_CA_BUNDLE", std::nullopt);
    EXPECT_FALSE(api.get_Status());
    EXPECT_EQ(u"REST request failed: ", api.StrRetornoStatus.substr(0, 21)) << utf16_to_utf8(api.StrRetornoStatus);
    EXPECT_TRUE(service.received().empty());
}

// The 302 is followed in both cases. Authorization goes along only when the new location has the
// same host name. "localhost" on the same port counts as another host and gets no token. The Host
// header follows the new location.
TEST_F(GerApiTest, RedirectsAreFollowedAndTheTokenStaysWithItsHost)
{
    const std::string port = std::to_string(service.port());
    struct {
        std::string location;
        std::string host;
        std::optional<std::string> authorization;
    } cases[] = {
        {"https://127.0.0.1:" + port + "/moved/status", "127.0.0.1:" + port, "Bearer tok"},
        {"https://localhost:" + port + "/moved/status", "localhost:" + port, std::nullopt},
    };
    service.script("moved/status", {200, "200"});
    for (const auto& c : cases) {
        ScriptedAnswer redirect{302, ""};
        redirect.location = c.location;
        service.script("api/getStatus", redirect);
        service.clear_received();
        EXPECT_TRUE(api.get_Status()) << c.location;
        auto received = service.received();
        ASSERT_EQ(2u, received.size());
        EXPECT_EQ("/moved/status", received[1].target);
        EXPECT_EQ(c.host, received[1].header("Host"));
        EXPECT_EQ(c.authorization, received[1].header("Authorization")) << c.location;
    }
}

// Each segment is percent-encoded, so '/', '?', '#' and ".." cannot become path structure. '=' and
// non-escaped characters stay as they are, and non-ASCII characters are encoded as their UTF-8
// bytes. An empty page size leaves an empty segment. Only the page's target is checked, not the
// load's result.
TEST_F(GerApiTest, PathSegmentsCannotLeaveTheirPlace)
{
    struct {
        std::u16string page_size;
        std::u16string start_id;
        std::string target;
    } cases[] = {
        {u"5/../x?y#z", u"0", products_page("5%2F..%2Fx%3Fy%23z/TODOS/0")},
        {u"", u"0", products_page("/TODOS/0")},
        {u"..", u"0", products_page("%2E%2E/TODOS/0")},
        {u"2", u"0 OR 1=1", products_page("2/TODOS/0%20OR%201=1")},
        {u"çã%", u"0", products_page("%C3%A7%C3%A3%25/TODOS/0")},
    };
    for (const auto& c : cases) {
        api.regPorTrafego = c.page_size;
        service.clear_received();
        api.load_dados_Produtos(u"TODOS", c.start_id);
        auto received = service.received();
        ASSERT_EQ(2u, received.size());
        EXPECT_EQ(c.target, received[1].target) << utf16_to_utf8(c.page_size);
    }
}

// The body is decoded by the charset parameter of Content-Type, quoted or not, with UTF-8 when
// there is none, and a leading UTF-8 byte-order mark is dropped. Memo holds the decoded text, so
// it equals the expected name inside the JSON.
TEST_F(GerApiTest, BodyIsDecodedByItsCharset)
{
    struct {
        std::string body;
        std::string content_type;
        std::u16string nome;
    } cases[] = {
        {"[{\"nome\":\"P\xE3o D'Ouro\"}]", "application/json; charset=iso-8859-1", u"Pão D'Ouro"},
        {"[{\"nome\":\"\x80 A\xC7OUGUE\"}]", "application/json; charset=\"Windows-1252\"", u"€ AÇOUGUE"},
        {"[{\"nome\":\"P\xC3\xA3o\"}]", "application/json", u"Pão"},
        {"\xEF\xBB\xBF[{\"nome\":\"P\xC3\xA3o\"}]", "application/json; charset=UTF-8", u"Pão"},
        {"[{\"nome\":\"P\xE3o\"}]", "text/plain;charset=latin1", u"Pão"},
    };
    for (const auto& c : cases) {
        service.script(products + "2/TODOS/0", {200, c.body, c.content_type});
        ASSERT_EQ(u"OK", api.load_dados_Produtos(u"TODOS", u"0")) << c.content_type;
        api.tblProdutos.First();
        EXPECT_EQ(c.nome, api.tblProdutos.FieldByName(u"nome").AsString()) << c.content_type;
        EXPECT_EQ(u"[{\"nome\":\"" + c.nome + u"\"}]", api.Memo) << c.content_type;
    }
}

// The people page goes to the PESSOA address with a page size of 500 although regPorTrafego is
// "2". Afterwards neither the people table nor the products table is active.
TEST_F(GerApiTest, PeoplePagesUseTheirOwnAddressAndTable)
{
    EXPECT_EQ(u"OK", api.load_dados_Pessoas(u"TODOS", u"0"));
    auto received = service.received();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ("/api/operacoes-frente/getPessoasProdutos/PESSOA/500/TODOS/0", received[1].target);
    EXPECT_FALSE(api.tblPessoas.Active());
    EXPECT_FALSE(api.tblProdutos.Active());
}

}  // namespace
