#include "sync/product_writer.h"

#include "db/uDtmApi.h"
#include "sync/batch_writer.h"
#include "sync/run_events.h"
#include "sync/run_report.h"
#include "sync/run_texts.h"
#include "sync/statement_writer.h"
#include "util/error.h"

#include <cstdlib>
#include <string_view>

WritePath write_path_of_environment()
{
    const char* chosen = std::getenv("IMPORTADOR_WRITE_PATH");
    const std::string_view path = chosen ? chosen : "";
    if (path == "statements") return WritePath::statements;
    return path == "slots" ? WritePath::slotted : WritePath::packed;
}

std::unique_ptr<ProductWriter> make_product_writer(WritePath path, const WriteContext& context)
{
    if (path == WritePath::statements) return std::make_unique<StatementWriter>(context);
    return std::make_unique<BatchWriter>(context, path == WritePath::slotted ? BatchWriter::Blocks::slotted
                                                                             : BatchWriter::Blocks::packed);
}

// A connection drops only on failures that are transient themselves; once
// it is gone, every later call fails with a text that says nothing of the
// product.
WriteFailure classify(const std::exception& failure, const TdtmApi& database)
{
    if (!database.connected()) return WriteFailure::connection_gone;
    if (TdtmApi::is_conflict(failure)) return WriteFailure::conflict;
    return TdtmApi::failure_may_pass(failure) ? WriteFailure::transient : WriteFailure::product;
}

void throw_interrupted_write(const std::exception& failure, const std::u16string& codigo, WriteFailure why)
{
    throw InterruptedWrite{codigo, message_of(failure), why == WriteFailure::conflict};
}

void skip_or_interrupt(const WriteContext& context, const std::exception& failure, const std::u16string& codigo,
                       std::u16string_view table, std::span<const WrittenValue> values)
{
    if (const auto why = classify(failure, context.database); why != WriteFailure::product)
        throw_interrupted_write(failure, codigo, why);
    skip_product(context, codigo, refusal_reason(failure, context.database, table, values));
}

// The log, standard error and the window's list all show the same line; a
// page written again meets its skips again, and each is told once.
void skip_product(const WriteContext& context, const std::u16string& codigo, const std::u16string& reason)
{
    if (++context.page.skipped <= context.page_skips_told) return;
    context.page_skips_told = context.page.skipped;
    const SkippedProduct skipped{codigo, one_line_text(reason)};
    context.report.report(skipped_text(skipped));
    context.events.show_skipped(skipped);
}
