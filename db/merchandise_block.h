#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/product_schema.h"

class IBQuery;

// Product rows written many to a statement, in one round trip. For each
// row, in order and as the statement-by-statement writes do it: the
// department looked up by name (the first row found wins) and, when
// missing, created with the highest code plus one; then the merchandise
// row, every column of the product schema, updated when its code exists,
// inserted otherwise. Every value reaches the engine as text in the
// connection's character set, so that it converts each as it converts a
// literal. A block writes all its rows or, when it fails, none of them.
class MerchandiseBlock {
public:
    enum class Steps {
        department,  // the product's own data failed after its department was read
        department_and_merchandise,
    };
    struct Row {
        Steps steps = Steps::department_and_merchandise;
        std::u16string department_name;  // upper-cased already
        // The department's code, when an earlier block of the run looked
        // its name up: the lookup is then spared.
        std::optional<std::u16string> department_code;
        std::int32_t code = 0;  // the lookup key
        MerchandiseValues values;  // the department's code is not used
    };
    struct Written {
        int inserted = 0;
        int updated = 0;
        int departments_created = 0;
        // For each row that looked its department up, in order: the code
        // found or created, as text.
        std::vector<std::u16string> department_codes;
    };

    virtual ~MerchandiseBlock() = default;

    // The statement compiled; throws the database's error when it cannot be.
    virtual void prepare() = 0;
    // Takes the row into the next write; false, leaving it out, when the
    // block has no room for it.
    virtual bool add(const Row& row) = 0;
    virtual bool empty() const = 0;
    // Writes the rows added and forgets them, written or not. Throws the
    // database's error when they cannot all be written, having written none.
    virtual Written write() = 0;
    virtual void clear() noexcept = 0;

    // `rows` in one write; throws Error when they do not fit one block.
    Written write(const std::vector<Row>& rows);

protected:
    virtual const std::u16string& statement_name() const = 0;
    // The block's procedure `department (name)`, returning the department's
    // code and whether it was created.
    static std::u16string department_procedure();
    // The counts of the statement's one row, and the department codes it
    // told, in its order; the query is closed.
    static Written written_by(IBQuery& query);
};
