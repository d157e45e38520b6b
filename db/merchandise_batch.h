#pragma once

#include <string>
#include <vector>

#include "db/firebird/ib_query.h"
#include "db/merchandise_block.h"

class TdtmApi;

// Up to `capacity` rows in one statement of as many slots of markers: the
// engine's limit of contexts a statement takes sets the capacity.
class MerchandiseBatch : public MerchandiseBlock {
public:
    static constexpr int capacity = 50;

    explicit MerchandiseBatch(TdtmApi& database);

    using MerchandiseBlock::write;
    void prepare() override;
    bool add(const Row& row) override;
    bool empty() const override { return rows_.empty(); }
    Written write() override;
    void clear() noexcept override { rows_.clear(); }

protected:
    const std::u16string& statement_name() const override { return query_.name(); }

private:
    std::u16string statement_text() const;
    std::u16string slot_markers(int slot) const;
    std::u16string slot_steps(int slot) const;
    void bind_row(int slot, const Row* row);

    IBQuery query_;
    std::vector<Row> rows_;
};
