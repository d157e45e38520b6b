#include "db/firebird/database_error.h"

#include <gtest/gtest.h>

namespace {

// A failure that may pass ends the run unconfirmed; one caused by the
// product's own data only skips the product. Among those that may pass,
// another station's work in the way is worth writing the page again for.
// The secondary codes count: the engine often puts the telling code after
// a general one.
TEST(DatabaseError, TransientFailuresAreToldFromDataRefusals)
{
    struct {
        const char* what;
        std::vector<std::int64_t> codes;
        bool transient;
        bool conflict;
    } cases[] = {
        {"deadlock, update conflict", {335544336, 335544451, 335544878}, true, true},
        {"lock conflict on no wait", {335544345, 335544878}, true, true},
        {"lock time-out", {335544336, 335544510, 335544878}, true, true},
        {"unique key violation on insert", {335544665}, true, true},
        {"duplicate value in unique index", {335544349}, true, true},
        {"network request", {335544721}, true, false},
        {"read from the connection", {335544726}, true, false},
        {"write to the connection", {335544727}, true, false},
        {"connection lost", {335544741}, true, false},
        {"database shut down", {335544528}, true, false},
        {"connection shut down", {335544856}, true, false},
        {"no active connection", {335544324}, true, false},
        {"I/O error", {335544344}, true, false},
        {"out of memory", {335544430}, true, false},
        {"string truncation", {335544321, 335544914}, false, false},
        {"conversion", {335544334}, false, false},
        {"not null", {335544347}, false, false},
        {"check constraint", {335544558}, false, false},
        {"foreign key", {335544466}, false, false},
        {"syntax", {335544569, 335544436, 335544634}, false, false},
        {"no codes", {}, false, false},
    };
    for (const auto& c : cases) {
        const DatabaseError failure(u"x", -1, c.codes);
        EXPECT_EQ(c.transient, failure.is_transient()) << c.what;
        EXPECT_EQ(c.conflict, failure.is_conflict()) << c.what;
    }
}

}  // namespace
