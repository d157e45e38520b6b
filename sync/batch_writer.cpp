#include "sync/batch_writer.h"

#include "db/merchandise_batch.h"
#include "db/packed_merchandise_batch.h"
#include "db/uDtmApi.h"
#include "sync/run_report.h"
#include "sync/skip_reasons.h"
#include "util/number_text.h"

#include <utility>

namespace {

// A NUL would travel as a bound value but not in a statement's text, and
// a bound text has a length limit: such a row goes by statements, so that
// both ways store (or refuse) it alike.
constexpr std::size_t longest_bound_text = 8000;  // UTF-16 units: at most 24,000 bytes in UTF-8

bool travels_bound(const ProductRow& row)
{
    const auto fits = [](const std::u16string& text) {
        return text.size() <= longest_bound_text && text.find(u'\0') == std::u16string::npos;
    };
    if (!fits(*row.department_name)) return false;
    for (const auto& text : row.values)
        if (!fits(text)) return false;
    return true;
}

}  // namespace

BatchWriter::BatchWriter(const WriteContext& context, Blocks first_choice)
    : context_(context), statements_(context), next_choice_(first_choice)
{
}

void BatchWriter::write(ProductRow row)
{
    if (unavailable_) return statements_.write(std::move(row));
    if (row.department_name && !travels_bound(row)) {
        flush();
        return statements_.write(std::move(row));
    }
    if (takes_batch_slot(row)) {
        MerchandiseBlock* block = available_block(row.codigo);
        if (!block) {
            flush();
            return statements_.write(std::move(row));
        }
        if (!add_to_block(*block, row)) {
            flush();
            // Too large for any block.
            if (!add_to_block(*block, row)) return statements_.write(std::move(row));
        }
    }
    held_.push_back(std::move(row));
}

// A product whose own data failed writes only its department, and nothing
// at all once an earlier block of the run has looked that name up.
bool BatchWriter::takes_batch_slot(const ProductRow& row) const
{
    return row.department_name && !(row.failure && department_codes_.contains(*row.department_name));
}

bool BatchWriter::add_to_block(MerchandiseBlock& block, const ProductRow& row)
{
    auto added = block_row(row);
    if (!block.add(added)) return false;
    ++held_block_rows_;
    if (!added.department_code) held_lookup_names_.push_back(std::move(added.department_name));
    return true;
}

MerchandiseBlock::Row BatchWriter::block_row(const ProductRow& row) const
{
    MerchandiseBlock::Row added;
    added.department_name = *row.department_name;
    if (const auto known = department_codes_.find(added.department_name); known != department_codes_.end())
        added.department_code = known->second;
    if (row.failure) added.steps = MerchandiseBlock::Steps::department;
    added.code = row.code;
    added.values = row.values;
    return added;
}

void BatchWriter::flush()
{
    if (held_.empty()) return;
    write_held(std::exchange(held_, {}), std::exchange(held_lookup_names_, {}), std::exchange(held_block_rows_, 0));
}

void BatchWriter::discard() noexcept
{
    held_.clear();
    held_block_rows_ = 0;
    held_lookup_names_.clear();
    if (block_) block_->clear();
    department_codes_.clear();
}

void BatchWriter::write_held(const std::vector<ProductRow>& rows, const std::vector<std::u16string>& lookup_names,
                             std::size_t block_rows)
{
    try {
        const auto written = block_rows ? block_->write() : MerchandiseBlock::Written{};
        context_.page.inserted += written.inserted;
        context_.page.updated += written.updated;
        context_.page.departments_created += written.departments_created;
        remember_department_codes(lookup_names, written.department_codes);
    } catch (const std::exception& failure) {
        return refused(failure, rows, block_rows);
    }
    if (block_rows) ++context_.routes.batches;
    context_.routes.products_by_batch += static_cast<int>(block_rows);
    for (const auto& row : rows)
        if (row.failure) skip_product(context_, row.codigo, *row.failure);
}

// A block the database refuses has written nothing. A transient failure is
// replayed too while the connection lasts, so that the product that meets
// it (a row another station holds) is the one named.
void BatchWriter::refused(const std::exception& failure, const std::vector<ProductRow>& rows, std::size_t block_rows)
{
    if (classify(failure, context_.database) == WriteFailure::connection_gone)
        throw_interrupted_write(failure, rows.front().codigo, WriteFailure::connection_gone);
    ++context_.routes.refused_batches;
    context_.report.log(u"Lote de " + integer_to_text(static_cast<long long>(block_rows)) +
                        u" produtos recusado, gravados um a um" + engine_detail(failure));
    replay(rows);
}

std::unique_ptr<MerchandiseBlock> BatchWriter::make_block(Blocks kind) const
{
    if (kind == Blocks::packed) return std::make_unique<PackedMerchandiseBatch>(context_.database);
    return std::make_unique<MerchandiseBatch>(context_.database);
}

// The block statement is prepared once. A database that cannot take the
// packed block (an engine without one of its functions) is tried with
// slots; one that cannot take either (an engine older than Firebird 3, a
// table without a column) is written by statements for the rest of the run.
MerchandiseBlock* BatchWriter::available_block(const std::u16string& codigo)
{
    while (!block_ && !unavailable_) {
        const Blocks kind = next_choice_;
        auto block = make_block(kind);
        try {
            block->prepare();
            block_ = std::move(block);
        } catch (const std::exception& failure) {
            if (classify(failure, context_.database) == WriteFailure::connection_gone)
                throw_interrupted_write(failure, codigo, WriteFailure::connection_gone);
            if (kind == Blocks::packed) {
                context_.report.log(u"Gravação em lotes empacotados indisponível, lotes de " +
                                    integer_to_text(MerchandiseBatch::capacity) + u" produtos" +
                                    engine_detail(failure));
                next_choice_ = Blocks::slotted;
            } else {
                context_.report.log(u"Gravação em lotes indisponível, produtos gravados um a um" +
                                    engine_detail(failure));
                unavailable_ = true;
            }
        }
    }
    return block_.get();
}

void BatchWriter::replay(std::vector<ProductRow> rows)
{
    for (auto& row : rows) statements_.write(std::move(row));
}

// The run's departments change only by its own inserts, which never add a
// name the lookup would find among them: a name looked up once keeps its
// code for the run, as long as the pages that hold them are kept.
void BatchWriter::remember_department_codes(const std::vector<std::u16string>& lookup_names,
                                            const std::vector<std::u16string>& codes)
{
    for (std::size_t i = 0; i < lookup_names.size() && i < codes.size(); ++i)
        department_codes_.emplace(lookup_names[i], codes[i]);
}
