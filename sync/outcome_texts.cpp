/*
 * Builds the fixed texts a run gives the result file and the log. Failure texts wrap a start id,
 * product code or message in wording the back office reads. Retry and exchange lines describe the
 * call, the try count and the cause, drawn from the retry and exchange records.
 */
#include "sync/outcome_texts.h"

#include "sync/run_texts.h"
#include "util/number_text.h"
#include "util/utf.h"

namespace {

// The message follows the dots directly, with no space or separator added by run_failure_text.
constexpr std::u16string_view run_failure_prefix = u"Erro de conexao com banco de dados Local...";

std::u16string retry_reason(const AskAgain& why)
{
    // A non-zero status wins over the transport cause: a retry on a 503 reads "HTTP 503", and its
    // detail is dropped.
    if (why.status != 0) return u"HTTP " + integer_to_text(why.status);
    const std::u16string_view lost = [&why] {
        switch (why.lost) {
        case LostExchange::refused: return u"conexão recusada";
        case LostExchange::handshake_cut: return u"TLS interrompido";
        case LostExchange::cut: return u"conexão interrompida";
        case LostExchange::timed_out: return u"tempo esgotado";
        // These three kinds, and any value the switch does not list, fall to the generic "falha de
        // transporte" below.
        case LostExchange::name_not_found:
        case LostExchange::certificate_refused:
        case LostExchange::final: break;
        }
        return u"falha de transporte";
    }();
    // A cut connection with detail "reset" gives "conexão interrompida: reset".
    return std::u16string(lost) + u": " + why.detail;
}

std::u16string exchange_of(int page, ServiceCall call)
{
    switch (call) {
    case ServiceCall::status: return u"Página " + integer_to_text(page) + u", status do serviço";
    case ServiceCall::page: return u"Página " + integer_to_text(page);
    // The confirmation carries no page number, so it, and any call not listed, gets the text
    // without a page.
    case ServiceCall::confirmation: break;
    }
    return u"Confirmação de recebimento";
}

}  // namespace

std::u16string run_failure_text(std::u16string_view message)
{
    return std::u16string(run_failure_prefix) + std::u16string(message);
}

std::u16string no_new_start_id_text(std::int32_t start_id)
{
    return u"ERRO: a pagina iniciada no id " + integer_to_text(start_id) +
           u" nao indicou um novo id inicial; importacao interrompida";
}

std::u16string write_interrupted_text(std::u16string_view codigo, std::u16string_view message)
{
    return u"ERRO: a gravacao do produto " + std::u16string(codigo) + u" falhou (" + std::u16string(message) +
           u"); importacao interrompida";
}

std::u16string page_not_saved_text(std::int32_t start_id)
{
    return u"ERRO: a gravacao da pagina iniciada no id " + integer_to_text(start_id) +
           u" falhou e foi desfeita; importacao interrompida";
}

std::u16string foreign_control_record_text(std::int32_t start_id)
{
    return u"ERRO: a pagina iniciada no id " + integer_to_text(start_id) +
           u" traz o registro de controle de outro token; importacao interrompida";
}

std::u16string page_read_text(std::int32_t start_id, std::u16string_view rows_or_ending)
{
    return u"Página lida (id inicial " + integer_to_text(start_id) + u"): " + std::u16string(rows_or_ending);
}

std::u16string page_rows_text(std::size_t rows)
{
    return integer_to_text(static_cast<long long>(rows)) + u" linhas";
}

std::u16string confirmation_not_sent_text(std::u16string_view answer)
{
    return u"Confirmação de recebimento não enviada: " + std::u16string(answer);
}

std::u16string confirmation_refused_text(long status)
{
    return u"Confirmação de recebimento recusada: o servico respondeu HTTP " + integer_to_text(status);
}

std::u16string exchange_failed_text(const ServiceExchange& exchange, std::u16string_view failure)
{
    // A status of 0 means no answer came, so the wording changes rather than printing "HTTP 0".
    const std::u16string answer = exchange.status == 0
                                      ? std::u16string(u"Serviço não respondeu a ")
                                      : u"Serviço respondeu HTTP " + integer_to_text(exchange.status) + u" a ";
    // The method arrives as UTF-8 and is converted, while the url is already UTF-16.
    return answer + utf8_to_utf16(exchange.method) + u" " + exchange.url + u": " + std::u16string(failure);
}

std::u16string page_conflict_text(int page, std::u16string_view codigo, int next_try, int tries)
{
    return u"Página " + integer_to_text(page) + u": conflito com outra estação no produto " + std::u16string(codigo) +
           u", nova tentativa " + integer_to_text(next_try) + u" de " + integer_to_text(tries);
}

std::u16string exchange_retry_text(int page, const ExchangeRetry& retry)
{
    // A status probe on page 3 reads "Página 3, status do serviço: nova tentativa …". The reason
    // is flattened by one_line_text, so a multi-line detail cannot break the log line.
    return exchange_of(page, retry.call) + u": nova tentativa " + integer_to_text(retry.next_try) + u" de " +
           integer_to_text(retry.tries) + u" em " + seconds_text(retry.wait) + u" s (" +
           one_line_text(retry_reason(retry.why)) + u")";
}
