/*
 * Runs the program's exchanges with the service: a status probe guarded by a back-off counted in
 * clock seconds, page requests for products and people, and the confirmation POST. Each of these
 * sets its client's URL and its request's method and bearer token, then loops over an
 * ExchangeTries, while execute records every send in last_exchange_. A page load probes the status
 * first, so a held-back or failing probe ends the page before it is asked for. Outcomes come back
 * as PageAnswer or text, and exceptions from sending are caught here.
 */
#include "api/uGer_API.h"

#include "api/bearer.h"
#include "api/http_status.h"
#include "api/response_checker.h"
#include "http/url.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/frmfunckelvo.h"
#include "util/number_text.h"
#include "util/request_file.h"
#include "util/utf.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each failed probe in a row adds one step, up to backoff_max_count: the third failure in a row
// holds probes back for 3 × 180 = 540 s, and the wait never exceeds 1800 s.
constexpr int backoff_step_seconds = 180;
constexpr int backoff_max_count = 10;
constexpr std::u16string_view people_confirmation = u"api/operacoes-frente/updateData/PESSOA";
constexpr std::u16string_view products_confirmation = u"api/operacoes-frente/updateData/PRODUTO";

// The compiled-in address unless QUINTARA_BASE_URL names another; always
// ending in "/" so paths can simply follow it.
std::u16string service_base_url()
{
    const char* configured = std::getenv("QUINTARA_BASE_URL");
    // An empty variable counts as unset.
    std::u16string url = utf8_to_utf16(configured && *configured ? configured : QUINTARA_BASE_URL_DEFAULT);
    if (url.empty() || url.back() != u'/') url += u'/';
    return url;
}

}  // namespace

// Method and content type of the confirmation are set only here, not in FormCreate.
Tger_API::Tger_API() : clock(&Funcoes_da_Kelvo::Seconds)
{
    rRequest_post_Ok_dados.Method = "POST";
    rRequest_post_Ok_dados.ContentType = "application/x-www-form-urlencoded";
    FormCreate();
}

// Resets paths, the token, the back-off and the confirmation path to their starting values.
// use_request replaces the token and the page size later.
void Tger_API::FormCreate()
{
    urlBase = service_base_url();
    urlGetStatus = u"api/getStatus";
    urlGetDadosProdutos = u"api/operacoes-frente/getPessoasProdutos/PRODUTO/";
    urlGetDadosPessoas = u"api/operacoes-frente/getPessoasProdutos/PESSOA/";
    token_de_acesso = u"demoAccessKeyX";
    regPorTrafego.clear();
    StrRetornoStatus.clear();
    timer_de_espera_sincronismo = 0;
    timer_de_espera_multiplo = 0;
    chvA = u"{";
    chvF = u"}";
    MatrizJson.clear();
    confirmation_path_ = people_confirmation;
}

// Its tries are one probe: the back-off counts it as failed once they are
// used up. A probe is judged by its body alone, whatever its status.
bool Tger_API::get_Status()
{
    // While a back-off deadline is set, no request is sent until clock() has passed it. The probe
    // then simply fails, and StrRetornoStatus keeps its last text.
    if (timer_de_espera_sincronismo != 0) {
        // A deadline equal to the current second still waits.
        if (!(timer_de_espera_sincronismo < clock())) return false;
        timer_de_espera_sincronismo = 0;
    }
    clientStatus.BaseURL = urlBase + urlGetStatus;
    reqStatus.Method = "GET";
    reqStatus.Authorization = bearer_of(token_de_acesso);
    ExchangeTries tries(ServiceCall::status, reqStatus.Timeout, retries, reqStatus.stop);
    for (;;) {
        std::optional<AskAgain> again;
        if (try_status(tries, again)) {
            timer_de_espera_sincronismo = 0;
            timer_de_espera_multiplo = 0;
            return true;
        }
        // Ends when the try gave no reason to ask again, or ExchangeTries refused another try.
        if (!again || !tries.again(std::move(*again))) break;
    }
    timer_de_espera_multiplo = std::min(timer_de_espera_multiplo + 1, backoff_max_count);
    // Example: at clock 1000 with the multiple now 2, probes are held back until second 1360.
    timer_de_espera_sincronismo = clock() + timer_de_espera_multiplo * backoff_step_seconds;
    return false;
}

bool Tger_API::try_status(const ExchangeTries& tries, std::optional<AskAgain>& again)
{
    try {
        execute(reqStatus, clientStatus, ServiceCall::status, tries.deadline());
        // Only the first 10 characters of the compact body are kept; the probe passes only when
        // they read "200". A body with no JSON throws and is caught below.
        StrRetornoStatus = respStatus.compact_text().substr(0, 10);
    } catch (const TransportError& lost) {
        StrRetornoStatus = message_of(lost);
        again = ask_again_after(lost);
        return false;
    } catch (const std::exception& failure) {
        StrRetornoStatus = message_of(failure);
    }
    if (StrRetornoStatus == u"200") return true;
    // Reached with any non-transport failure, so a busy status still asks again even when the body
    // was no JSON.
    if (const long status = reqStatus.AnsweredStatus(); busy_status(status))
        again =
            AskAgain{.status = status,
                     .lost = LostExchange::final,
                     .detail = {},
                     .retry_after = retry_after_of(respStatus.Header("Retry-After"), std::chrono::system_clock::now())};
    return false;
}

std::u16string Tger_API::load_dados_Produtos(std::u16string_view porData_porTodos, std::u16string_view utimoId)
{
    return answer_text(load_page(rClient_get_produtos, rRequest_get_produtos, rResponse_get_produtos, tblProdutos,
                                 rAdapter_get_Produtos, urlGetDadosProdutos, regPorTrafego, porData_porTodos, utimoId),
                       utimoId);
}

PageAnswer Tger_API::take_products_page(std::u16string_view porData_porTodos, std::u16string_view utimoId)
{
    PageAnswer answer = load_page(rClient_get_produtos, rRequest_get_produtos, rResponse_get_produtos, tblProdutos,
                                  rAdapter_get_Produtos, urlGetDadosProdutos, regPorTrafego, porData_porTodos, utimoId);
    // Hands the rows to the caller and leaves tblProdutos without them.
    if (auto* rows = std::get_if<PageRows>(&answer)) tblProdutos.move_rows_to(rows->table);
    return answer;
}

std::u16string Tger_API::load_dados_Pessoas(std::u16string_view porData_porTodos, std::u16string_view utimoId)
{
    // The people page size is always "500". The products page uses regPorTrafego.
    return answer_text(load_page(rClient_get_Pessoas, rRequest_get_pessoas, rResponse_get_pessoas, tblPessoas,
                                 rAdapter_get_pessoas, urlGetDadosPessoas, u"500", porData_porTodos, utimoId),
                       utimoId);
}

// A page the link lost is asked for again from the same start; its table
// is only ever built from a whole answer.
PageAnswer Tger_API::load_page(RestClient& client, RestRequest& request, RestResponse& response,
                               const MemoryTable& table, RestTableAdapter& adapter, std::u16string_view path,
                               std::u16string_view page_size, std::u16string_view selection,
                               std::u16string_view start_id)
{
    last_exchange_ = {};
    // The error names the probe URL and whatever StrRetornoStatus last held.
    if (!get_Status())
        return ErrorAnswer{u"ERRO-Status: Servidor-API não responde (" + urlBase + urlGetStatus + u") " +
                           StrRetornoStatus};
    // Each of the three segments goes through url_path_segment, so the page size, selection and
    // start id sit in the path and not in a query.
    client.BaseURL = urlBase + std::u16string(path) + url_path_segment(page_size) + u"/" + url_path_segment(selection) +
                     u"/" + url_path_segment(start_id);
    request.Method = "GET";
    request.Authorization = bearer_of(token_de_acesso);
    ExchangeTries tries(ServiceCall::page, request.Timeout, retries, request.stop);
    for (;;) {
        auto [answer, again] = try_page(client, request, response, table, adapter, tries);
        // The answer of the last try is returned, whether the tries ran out or none was asked for.
        if (!again || !tries.again(std::move(*again))) return std::move(answer);
    }
}

// An answer the run would refuse is asked for again only under a busy
// status.
std::pair<PageAnswer, std::optional<AskAgain>> Tger_API::try_page(RestClient& client, RestRequest& request,
                                                                  RestResponse& response, const MemoryTable& table,
                                                                  RestTableAdapter& adapter, const ExchangeTries& tries)
{
    // Stays empty PageRows only when the exchange, the adapter and the checker all pass under a
    // success status.
    PageAnswer answer = PageRows{MemoryTable(table.name())};
    try {
        execute(request, client, ServiceCall::page,
                tries.deadline());  // the adapter rebuilds the table from the answer
        adapter.Activate();
        // The text written while the adapter read the body is reused here, not parsed again.
        Memo = response.compact_text();
        std::u16string verdict = deu_erro_api(Memo);
        if (verdict != u"OK")
            answer = ErrorAnswer{std::move(verdict)};
        else if (!is_success_status(response.StatusCode()))
            answer = RefusedStatus{response.StatusCode()};
    } catch (const TransportError& lost) {
        // A transport failure returns at once; the status check below applies only to answers that
        // came.
        return {TransportFailure{message_of(lost)}, ask_again_after(lost)};
    } catch (const std::exception& failure) {
        answer = TransportFailure{message_of(failure)};
    }
    const long status = request.AnsweredStatus();
    // Example: a 503 whose body the checker accepts becomes RefusedStatus with a reason to ask
    // again; a 404 ends without one.
    if (std::holds_alternative<PageRows>(answer) || !busy_status(status)) return {std::move(answer), std::nullopt};
    return {std::move(answer),
            AskAgain{.status = status,
                     .lost = LostExchange::final,
                     .detail = {},
                     .retry_after = retry_after_of(response.Header("Retry-After"), std::chrono::system_clock::now())}};
}

std::u16string Tger_API::envia_confirmacao_de_dados(std::u16string_view qualConfirma)
{
    // Matched case-insensitively. Any other value keeps the path set by the previous call, or by
    // FormCreate.
    const std::u16string which = ascii_lower(qualConfirma);
    if (which == u"clientes") confirmation_path_ = people_confirmation;
    if (which == u"produtos") confirmation_path_ = products_confirmation;
    rClient_post_Ok_dados.BaseURL = urlBase + confirmation_path_;
    rRequest_post_Ok_dados.Method = "POST";
    rRequest_post_Ok_dados.Authorization = bearer_of(token_de_acesso);
    // Sent again only when it never left: the service must not be told twice.
    ExchangeTries tries(ServiceCall::confirmation, rRequest_post_Ok_dados.Timeout, retries,
                        rRequest_post_Ok_dados.stop);
    for (;;) {
        try {
            execute(rRequest_post_Ok_dados, rClient_post_Ok_dados, ServiceCall::confirmation, tries.deadline());
            return u"OK";
        } catch (const TransportError& lost) {
            const auto again = ask_again_after(lost);
            // A request that may already have reached the service is never repeated, even when the
            // failure may pass.
            if (!lost.never_sent() || !again || !tries.again(*again)) return u"ERRO:" + message_of(lost);
        } catch (const std::exception& failure) {
            return u"ERRO:" + message_of(failure);
        }
    }
}

// The status is noted however the answer is taken: a body that is no JSON
// throws from within Execute.
void Tger_API::execute(RestRequest& request, const RestClient& client, ServiceCall call,
                       std::chrono::steady_clock::time_point deadline)
{
    // Noted before sending, so a request that throws is still recorded with status 0.
    last_exchange_ = {.method = request.Method, .url = client.BaseURL, .call = call, .status = 0};
    struct NoteStatus {
        ServiceExchange& exchange;
        const RestRequest& request;
        // Runs on both normal and exceptional exit, so the status is noted even when Execute
        // throws after an answer came.
        ~NoteStatus() { exchange.status = request.AnsweredStatus(); }
    } note_status{last_exchange_, request};
    try {
        request.Execute(deadline);
    } catch (const TransportError& lost) {
        // Records how the link was lost, then passes the same exception on to the caller's retry
        // logic.
        last_exchange_.lost = lost.lost();
        throw;
    }
}

void Tger_API::stop_requests_on(const std::stop_token& stop)
{
    // All four requests share the one token, so a single stop ends whichever is in flight.
    for (RestRequest* request : {&reqStatus, &rRequest_get_produtos, &rRequest_get_pessoas, &rRequest_post_Ok_dados})
        request->stop = stop;
}

void Tger_API::use_request(const RunRequest& request)
{
    token_de_acesso = request.token;
    regPorTrafego = request.page_size;
}

std::unique_ptr<Tger_API> Tger_API::client_for(const RunRequest& request) const
{
    // The new client builds its own connection cache and runs FormCreate. Only the fields below
    // are carried over: retries.on_retry starts empty.
    auto client = std::make_unique<Tger_API>();
    client->clock = clock;
    client->retries.pause = retries.pause;
    client->urlBase = urlBase;
    client->urlGetStatus = urlGetStatus;
    client->urlGetDadosProdutos = urlGetDadosProdutos;
    client->urlGetDadosPessoas = urlGetDadosPessoas;
    client->reqStatus.Timeout = reqStatus.Timeout;
    client->rRequest_get_produtos.Timeout = rRequest_get_produtos.Timeout;
    client->rRequest_get_pessoas.Timeout = rRequest_get_pessoas.Timeout;
    client->rRequest_post_Ok_dados.Timeout = rRequest_post_Ok_dados.Timeout;
    // The back-off is copied before use_request, which touches only the token and the page size.
    client->follow_status_backoff(*this);
    client->use_request(request);
    return client;
}

void Tger_API::follow_status_backoff(const Tger_API& other)
{
    StrRetornoStatus = other.StrRetornoStatus;
    timer_de_espera_sincronismo = other.timer_de_espera_sincronismo;
    timer_de_espera_multiplo = other.timer_de_espera_multiplo;
}

void Tger_API::Monta_matriz_json(std::u16string_view textIn, int qualCampo, int MaximoCampos)
{
    // Uses the members chvA and chvF, which FormCreate sets to "{" and "}".
    MatrizJson = scan_json_members(textIn, qualCampo, MaximoCampos, chvA, chvF);
}

std::u16string Tger_API::deu_erro_api(std::u16string_view ErroIn)
{
    // The checker reads MatrizJson, so Monta_matriz_json's last result affects the verdict.
    return judge_response(ErroIn, &MatrizJson);
}
