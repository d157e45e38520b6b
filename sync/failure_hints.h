#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

struct ServiceExchange;

// Why a run failed, as a person must act on it: the result file keeps the
// texts the back office reads, often the engine's or the transport's
// English; the operator and the technician are told this, in Portuguese.
struct FailureCause {
    enum class Kind {
        token_refused,  // the service answered 401 or 403
        service_refused_connection,
        service_name_unknown,
        service_timed_out,
        service_link_cut,
        service_certificate_refused,
        service_down,  // its status probe said it is not up
        not_a_page,  // an answer that is no products page
        service_error,  // an error answer of the service's own
        no_next_page,
        foreign_token,  // a page carries another token's control record
        held_by_another_station,  // the product `subject`
        database_connection_lost,
        page_refused,  // the database refused to commit a page
        database_missing,
        database_login_refused,
        database_in_use,  // opened by another program
        database_server_unreachable,
        database_failure,
        client_library_missing,
        client_library_broken,  // without an entry point it needs
        request_keys_missing,  // the keys `subject`
        no_request_file,
        file_not_written,  // the file `subject`
        disk_full,  // writing the file `subject`
    };
    explicit FailureCause(Kind kind, long status = 0, std::u16string subject = {})
        : kind(kind), status(status), subject(std::move(subject))
    {
    }

    Kind kind;
    long status;  // the service's answer, when one came
    std::u16string subject;
};

// What failed and what to do, in one Portuguese line.
std::u16string failure_line(const FailureCause& cause);

// Why an exchange with the service failed, from how it ended.
FailureCause cause_of_exchange(const ServiceExchange& exchange);
// Why a failure that escaped the import, or the writing of the result,
// happened: the database's, the client library's, a file's.
FailureCause cause_of_failure(const std::exception& failure);

// The line for a failure known only by its text (a start that failed, a
// box's message), when the text says enough; none otherwise. The failure
// may come wrapped in the run's outcome.
std::optional<std::u16string> failure_hint(std::u16string_view failure);

// What a person reads of a failure: its line first, when it has one, and
// the failure's own text after "detalhe:", on the same line or on one of
// its own.
std::u16string told_with_detail(const std::optional<std::u16string>& line, std::u16string_view detail,
                                bool on_one_line);

// What a box shows of a failure known by its text.
std::u16string failure_with_hint(std::u16string_view failure);

// "Não foi possível gravar <file>: verifique as permissões da pasta".
std::u16string cannot_write_hint(std::u16string_view file);
