/*
 * Turns a PageAnswer into the two texts callers need. answer_text gives the run's verdict: "OK"
 * for rows, or else the text that ends the run. failure_of gives the log's account, which is empty
 * for rows. Both visit the variant with one lambda per alternative, so an alternative without a
 * lambda fails to compile.
 */
#include "api/page_answer.h"

#include "util/number_text.h"

namespace {

// Merges the lambdas' call operators into one visitor for std::visit.
template <typename... Rules> struct Overloaded : Rules... {
    using Rules::operator()...;
};
// Clang 14 deduces no aggregate's template arguments by itself.
template <typename... Rules> Overloaded(Rules...) -> Overloaded<Rules...>;

}  // namespace

std::u16string answer_text(const PageAnswer& answer, std::u16string_view start_id)
{
    return std::visit(Overloaded{
                          [](const PageRows&) { return std::u16string(u"OK"); },
                          [](const TransportFailure& failure) { return u"ERRO:" + failure.message; },
                          [](const ErrorAnswer& error) { return error.text; },
                          [start_id](const RefusedStatus& refused) {
                              // Only this alternative uses start_id, to name the page's first id
                              // in the message.
                              return u"ERRO: o servico respondeu HTTP " + integer_to_text(refused.status) +
                                     u" a pagina iniciada no id " + std::u16string(start_id) +
                                     u"; importacao interrompida";
                          },
                      },
                      answer);
}

std::u16string failure_of(const PageAnswer& answer)
{
    return std::visit(Overloaded{
                          [](const PageRows&) { return std::u16string(); },
                          [](const TransportFailure& failure) { return failure.message; },
                          [](const ErrorAnswer& error) { return error.text; },
                          [](const RefusedStatus&) { return std::u16string(u"o status não é de sucesso"); },
                      },
                      answer);
}
