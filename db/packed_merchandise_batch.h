#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/firebird/ib_query.h"
#include "db/merchandise_block.h"

class TdtmApi;

// As many rows as fit in a few long markers of bytes, one statement that
// loops over them: it takes the same few contexts whatever the number of
// rows, so a block is bounded by the size of the message alone. Each value
// travels in the connection's character set, between NULs, and is cast
// back to text of that set before its column's type takes it, as a bound
// text is. A text that holds a NUL cannot travel so: add() throws Error.
class PackedMerchandiseBatch : public MerchandiseBlock {
public:
    // Two markers of this many bytes stay within the engine's message of
    // 64 KB.
    static constexpr std::size_t part_bytes = 32000;
    static constexpr std::size_t parts = 2;
    // The codes the statement can tell back, at 32 characters and a ';'
    // each, in a text of 8000 characters.
    static constexpr std::size_t most_departments_looked_up = 8000 / 33;
    // A longer row, in the connection's bytes, is not taken: no product
    // whose values its columns hold comes near, and the statements say why
    // one is refused.
    static constexpr std::size_t longest_row_bytes = 2000;

    explicit PackedMerchandiseBatch(TdtmApi& database);

    using MerchandiseBlock::write;
    void prepare() override;
    bool add(const Row& row) override;
    bool empty() const override { return rows_ == 0; }
    Written write() override;
    void clear() noexcept override;

protected:
    const std::u16string& statement_name() const override { return query_.name(); }

private:
    std::optional<std::string> packed_row(const Row& row, bool looked_up_before) const;
    std::u16string statement_text() const;
    std::u16string take_value(std::u16string_view variable) const;
    std::u16string merchandise_steps() const;

    TdtmApi& database_;
    IBQuery query_;
    std::array<std::string, parts> packed_;
    std::size_t part_ = 0;  // the one rows are added to
    std::size_t rows_ = 0;
    // The block tells each name's code once: for each row that looks its
    // department up, the position of its name among those told.
    std::unordered_map<std::u16string, std::size_t> looked_up_;
    std::vector<std::size_t> lookups_;
};
