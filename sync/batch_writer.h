#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/merchandise_block.h"
#include "sync/statement_writer.h"

// The block route: rows held and written as many to a statement as its
// block takes, storing (or refusing) exactly what the statement route
// would. It falls back to that route by itself: for a row that cannot
// travel bound or fits no block, for a block the database refuses (its
// rows replayed one at a time, so that the refused product is skipped
// alone with its own message), and for the rest of the run when no block
// compiles. Packed blocks are tried first, then blocks of slots.
class BatchWriter : public ProductWriter {
public:
    enum class Blocks { packed, slotted };
    BatchWriter(const WriteContext& context, Blocks first_choice);

    void write(ProductRow row) override;
    void flush() override;
    void discard() noexcept override;

private:
    bool takes_batch_slot(const ProductRow& row) const;
    MerchandiseBlock* available_block(const std::u16string& codigo);
    std::unique_ptr<MerchandiseBlock> make_block(Blocks kind) const;
    MerchandiseBlock::Row block_row(const ProductRow& row) const;
    bool add_to_block(MerchandiseBlock& block, const ProductRow& row);
    void write_held(const std::vector<ProductRow>& rows, const std::vector<std::u16string>& lookup_names,
                    std::size_t block_rows);
    void refused(const std::exception& failure, const std::vector<ProductRow>& rows, std::size_t block_rows);
    void replay(std::vector<ProductRow> rows);
    void remember_department_codes(const std::vector<std::u16string>& lookup_names,
                                   const std::vector<std::u16string>& codes);

    WriteContext context_;
    StatementWriter statements_;
    Blocks next_choice_;
    bool unavailable_ = false;  // no block compiled: statements for the run
    std::unique_ptr<MerchandiseBlock> block_;  // prepared on the first row it takes
    std::vector<ProductRow> held_;  // in the page's order
    std::size_t held_block_rows_ = 0;
    std::vector<std::u16string> held_lookup_names_;  // of the block's rows that look their department up
    std::unordered_map<std::u16string, std::u16string> department_codes_;  // by upper-cased name
};
