#include "sync/products_page.h"

#include "sync/outcome_texts.h"
#include "util/number_text.h"

std::optional<std::u16string> ProductsPage::ending() const
{
    if (!std::holds_alternative<PageRows>(answer)) return answer_text(answer, integer_to_text(start_id));
    if (facts.foreign_control_record) return foreign_control_record_text(start_id);
    return std::nullopt;
}

// The probe's failure stands for the page; a refused token is told as that
// whatever the body said.
FailureCause ProductsPage::failure_cause() const
{
    using Kind = FailureCause::Kind;
    if (facts.foreign_control_record) return FailureCause(Kind::foreign_token);
    const long status = exchange.status;
    if (status == 0 || status == 401 || status == 403) return cause_of_exchange(exchange);
    if (std::holds_alternative<ErrorAnswer>(answer))
        return FailureCause(exchange.call == ServiceCall::status ? Kind::service_down : Kind::service_error, status);
    return cause_of_exchange(exchange);
}
