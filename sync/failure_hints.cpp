/*
 * Turns failures into one-line Portuguese guidance for the operator. Three classifiers reduce each
 * source to a FailureCause kind: cause_of_exchange for a service exchange, cause_of_failure for an
 * exception, and cause_of_database for an engine error. failure_line then words each kind,
 * splicing in the cause's status or subject where the line needs it. failure_hint works from
 * message text alone, and told_with_detail appends the raw detail after a hint. No state is kept
 * between calls.
 */
#include "sync/failure_hints.h"

#include "api/service_exchange.h"
#include "db/firebird/client_library.h"
#include "db/firebird/database_error.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/result_file.h"

#include <algorithm>

namespace {

using Kind = FailureCause::Kind;

// Engine status codes, looked for anywhere in an error's code list rather than only in its first
// entry.
constexpr std::int64_t login_refused_code = 335544472;  // isc_login
constexpr std::int64_t network_error_code = 335544721;  // isc_network_error

// For example, 503 gives "HTTP 503".
std::u16string status_text(long status)
{
    return u"HTTP " + integer_to_text(status);
}

// Any position in the error's code list counts, so a code carried further down the chain still
// matches.
bool has_code(const DatabaseError& failure, std::int64_t code)
{
    const auto& codes = failure.error_codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The engine's own words, the same in every language it speaks.
FailureCause cause_of_database(const DatabaseError& failure)
{
    const std::u16string& text = failure.message();
    // The checks run in order and the first match wins. A failure with both "open" text and the
    // network code is therefore classed as missing, not unreachable. Anything that matches nothing
    // becomes a general database failure.
    if (has_code(failure, login_refused_code)) return FailureCause(Kind::database_login_refused);
    if (text.find(u"during \"lock\" operation") != std::u16string::npos) return FailureCause(Kind::database_in_use);
    if (text.find(u"during \"open\" operation") != std::u16string::npos) return FailureCause(Kind::database_missing);
    if (has_code(failure, network_error_code)) return FailureCause(Kind::database_server_unreachable);
    return FailureCause(Kind::database_failure);
}

// The quoted file of "Cannot write file "<file>": ...".
std::optional<std::u16string> unwritten_file(std::u16string_view failure)
{
    const auto opening = failure.find(cannot_write_file_opening);
    if (opening == std::u16string_view::npos) return std::nullopt;
    const auto file = failure.substr(opening + cannot_write_file_opening.size());
    const auto closing = file.find(u"\": ");
    if (closing == std::u16string_view::npos) return std::nullopt;
    return std::u16string(file.substr(0, closing));
}

bool names_missing_client_library(std::u16string_view failure)
{
    // The missing-library ending may appear anywhere in the message, whereas a broken library is
    // recognised only when the message starts with the missing-entry opening.
    return failure.find(ClientLibrary::not_found_ending) != std::u16string_view::npos;
}

bool names_broken_client_library(std::u16string_view failure)
{
    return failure.starts_with(ClientLibrary::missing_entry_opening);
}

}  // namespace

std::u16string failure_line(const FailureCause& cause)
{
    // Each kind returns its own line. Lines for token_refused, service_down, not_a_page and
    // service_error carry the HTTP status; a few others carry cause.subject.
    switch (cause.kind) {
    case Kind::token_refused:
        return u"O serviço recusou o token (" + status_text(cause.status) +
               u"): confira o token no pedido de importação";
    case Kind::service_refused_connection:
        return u"O serviço recusou a conexão: confira o endereço do serviço, a rede e o proxy";
    case Kind::service_name_unknown:
        return u"O endereço do serviço não foi encontrado: confira o endereço do serviço, o DNS e a rede";
    case Kind::service_timed_out:
        return u"O serviço não respondeu a tempo: confira a rede e o proxy, e importe de novo mais tarde";
    case Kind::service_link_cut: return u"A conexão com o serviço caiu: confira a rede e importe de novo";
    case Kind::service_certificate_refused:
        return u"O certificado do serviço foi recusado: confira a data e a hora do computador e os certificados "
               u"instalados";
    case Kind::service_down:
        return u"O serviço diz que não está no ar (" + status_text(cause.status) + u"): importe de novo mais tarde";
    case Kind::not_a_page:
        return u"O serviço não respondeu uma página de produtos (" + status_text(cause.status) +
               u"): importe de novo mais tarde e, se repetir, avise a Quintara";
    case Kind::service_error:
        return u"O serviço respondeu um erro (" + status_text(cause.status) +
               u"): confira o pedido de importação e, se repetir, avise a Quintara";
    case Kind::no_next_page:
        return u"O serviço não indicou a próxima página: importe de novo e, se repetir, avise a Quintara";
    case Kind::foreign_token:
        return u"O serviço mandou uma página de outro token: confira o token no pedido de importação";
    case Kind::held_by_another_station:
        // Here the subject is the product's code.
        return u"Outra estação segurou o produto " + cause.subject +
               u" até o fim das tentativas: importe de novo quando ela terminar";
    case Kind::database_connection_lost:
        return u"A conexão com o banco de dados caiu: confira o servidor Firebird e importe de novo";
    case Kind::page_refused: return u"O banco de dados recusou gravar uma página: veja o detalhe e importe de novo";
    case Kind::database_missing:
        return u"O banco de dados não foi encontrado: confira pathBancoDados no pedido de importação";
    case Kind::database_login_refused:
        return u"O banco de dados recusou o login SYSDBA: confira a senha do SYSDBA no servidor Firebird";
    case Kind::database_in_use:
        return u"O banco de dados está aberto por outro programa: use o servidor Firebird em pathBancoDados, ou "
               u"feche o outro programa";
    case Kind::database_server_unreachable:
        return u"O servidor do banco de dados não respondeu: confira se o Firebird está no ar e o endereço em "
               u"pathBancoDados";
    case Kind::database_failure: return u"O banco de dados recusou a importação: veja o detalhe";
    case Kind::client_library_missing:
        return u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
               u") não foi encontrada ao lado do programa nem no caminho do sistema: instale o cliente do Firebird";
    case Kind::client_library_broken:
        return u"A biblioteca cliente do banco de dados (" + ClientLibrary::file_names_text() +
               u") encontrada está incompleta ou é de outro produto: reinstale o cliente do Firebird";
    case Kind::request_keys_missing:
        // Here the subject names the keys the request lacks.
        return u"O pedido de importação não traz " + cause.subject + u": confira ConfigImporta.ini";
    case Kind::no_request_file:
        return u"Não havia pedido de importação (ConfigImporta.ini) ao lado do programa: confira onde a retaguarda o "
               u"grava";
    // This shares its wording with the text-only path in failure_hint.
    case Kind::file_not_written: return cannot_write_hint(cause.subject);
    case Kind::disk_full:
        return u"O disco está cheio: não foi possível gravar " + cause.subject + u"; libere espaço e importe de novo";
    }
    // Reached only for a kind value outside the listed cases, which yields an empty line.
    return {};
}

FailureCause cause_of_exchange(const ServiceExchange& exchange)
{
    // 401 and 403 mean the token was refused. Any other nonzero status, such as 500, becomes
    // not_a_page with "HTTP 500" in its line. A status of 0 means no response came back, so the
    // kind of loss decides.
    if (exchange.status == 401 || exchange.status == 403) return FailureCause(Kind::token_refused, exchange.status);
    if (exchange.status != 0) return FailureCause(Kind::not_a_page, exchange.status);
    switch (exchange.lost) {
    case LostExchange::refused: return FailureCause(Kind::service_refused_connection);
    case LostExchange::timed_out: return FailureCause(Kind::service_timed_out);
    case LostExchange::name_not_found: return FailureCause(Kind::service_name_unknown);
    case LostExchange::certificate_refused: return FailureCause(Kind::service_certificate_refused);
    // These three losses, like any unlisted one, are reported as a cut link.
    case LostExchange::handshake_cut:
    case LostExchange::cut:
    case LostExchange::final: break;
    }
    return FailureCause(Kind::service_link_cut);
}

FailureCause cause_of_failure(const std::exception& failure)
{
    // File errors are tested first: a full disk and an unwritable file both take the file as their
    // subject, with status 0. Engine errors come next. Only then is the message text searched for
    // client-library symptoms, and whatever remains is a general database failure.
    if (const auto* unwritten = dynamic_cast<const ResultFileError*>(&failure))
        return FailureCause(unwritten->disk_full() ? Kind::disk_full : Kind::file_not_written, 0, unwritten->file());
    if (const auto* refused = dynamic_cast<const DatabaseError*>(&failure)) return cause_of_database(*refused);
    if (names_missing_client_library(message_of(failure))) return FailureCause(Kind::client_library_missing);
    if (names_broken_client_library(message_of(failure))) return FailureCause(Kind::client_library_broken);
    return FailureCause(Kind::database_failure);
}

std::optional<std::u16string> failure_hint(std::u16string_view failure)
{
    // This uses the same precedence as cause_of_failure's text checks, for a message known only as
    // text. It returns nothing when no symptom is found, and engine errors are not recognised
    // here.
    if (names_missing_client_library(failure)) return failure_line(FailureCause(Kind::client_library_missing));
    if (names_broken_client_library(failure)) return failure_line(FailureCause(Kind::client_library_broken));
    if (const auto file = unwritten_file(failure)) return cannot_write_hint(*file);
    return std::nullopt;
}

std::u16string told_with_detail(const std::optional<std::u16string>& line, std::u16string_view detail, bool on_one_line)
{
    // With no hint, the detail stands alone. Otherwise, hint "X" and detail "Y" give "X; detalhe:
    // Y" on one line, or "X" and "detalhe: Y" on two lines.
    if (!line) return std::u16string(detail);
    return *line + (on_one_line ? u"; detalhe: " : u"\ndetalhe: ") + std::u16string(detail);
}

std::u16string failure_with_hint(std::u16string_view failure)
{
    // This always uses the two-line form.
    return told_with_detail(failure_hint(failure), failure, false);
}

std::u16string cannot_write_hint(std::u16string_view file)
{
    return u"Não foi possível gravar " + std::u16string(file) + u": verifique as permissões da pasta";
}
