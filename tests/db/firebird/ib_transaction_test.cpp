/*
 * Exercises IBTransaction against a fresh test database: its state checks, what commit_retaining,
 * rollback_retaining and rollback leave of an open query and its prepared statement, what
 * disconnect does with an active transaction under each default action, and which concurrent
 * updates each isolation turns into a conflict. The fixture owns one database, one transaction and
 * one query bound to both. Each test connects before starting the transaction. Stored rows are
 * read back from the database file after disconnect.
 */
#include "db/firebird/ib_transaction.h"

#include <gtest/gtest.h>

#include "db/firebird/client_library.h"
#include "db/firebird/ib_database.h"
#include "db/firebird/ib_query.h"
#include "support/failure_message.h"
#include "support/test_database.h"
#include "util/error.h"
#include "util/utf.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using Rows = std::vector<std::vector<std::u16string>>;

class IBTransactionTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so db exists before its name is read here, and the
    // database exists before the transaction and query that take it.
    IBTransactionTest()
        : database(ClientLibrary::load()), transaction(database), query(database, transaction, u"qryTest")
    {
        database.set_params({u"user_name=SYSDBA", u"password=plumbdoor"});
        database.set_database_name(db.name());
    }

    // The order is required: starting on an unconnected database fails with the message
    // StateErrors expects.
    void connect_and_start()
    {
        database.connect();
        transaction.start();
    }

    void insert_department(int code)
    {
        // The digit is made as u'0' + code, so only codes 0 to 9 give the intended literal; for
        // example, 3 gives values (3).
        query.replace_text({u"insert into Departamentos (cod_dep) values (" + std::u16string(1, u'0' + code) + u")"});
        query.execute();
    }

    // Reads through the file rather than this connection; the tests call it after disconnect.
    Rows departments() { return read_rows(db.file, u"select cod_dep from Departamentos order by cod_dep"); }

    TestDatabase db;
    IBDatabase database;
    IBTransaction transaction;
    IBQuery query;
};

TEST_F(IBTransactionTest, StateErrors)
{
    // Before connect, start fails on the database's state while the ending calls fail on the
    // transaction's; make_inactive is the call that stays quiet when nothing is active.
    EXPECT_EQ(u"Cannot perform operation -- DB is not open", failure_message([&] { transaction.start(); }));
    EXPECT_EQ(u"Transaction is not active", failure_message([&] { transaction.commit_retaining(); }));
    EXPECT_EQ(u"Transaction is not active", failure_message([&] { transaction.rollback_retaining(); }));
    EXPECT_EQ(u"Transaction is not active", failure_message([&] { transaction.rollback(); }));
    EXPECT_NO_THROW(transaction.make_inactive());
    connect_and_start();
    EXPECT_EQ(u"Transaction is active", failure_message([&] { transaction.start(); }));
}

TEST_F(IBTransactionTest, RetainingKeepsTheOpenRowAndThePreparedStatement)
{
    connect_and_start();
    insert_department(1);
    transaction.commit_retaining();
    query.replace_text({u"select cod_dep from Departamentos"});
    query.Open();
    // Committing with the cursor open keeps the query active on its current row, so row 1 is still
    // readable.
    transaction.commit_retaining();
    EXPECT_TRUE(query.active());
    EXPECT_EQ(1, query.FieldByName(u"cod_dep").AsInteger());

    insert_department(2);
    EXPECT_TRUE(query.prepared());
    // Row 2 is discarded, yet the transaction stays active and the statement prepared; the final
    // read shows only row 1, committed earlier.
    transaction.rollback_retaining();
    EXPECT_TRUE(transaction.active());
    EXPECT_TRUE(query.prepared());
    database.disconnect();
    EXPECT_EQ((Rows{{u"1"}}), departments());
}

TEST_F(IBTransactionTest, RollbackEndsItAndUnpreparesItsQueries)
{
    connect_and_start();
    insert_department(1);
    query.replace_text({u"select cod_dep from Departamentos"});
    query.Open();
    // A full rollback also closes and unprepares the query, and the insert is gone.
    transaction.rollback();
    EXPECT_FALSE(transaction.active());
    EXPECT_FALSE(query.active());
    EXPECT_FALSE(query.prepared());
    database.disconnect();
    EXPECT_EQ(Rows{}, departments());
}

// At disconnect an active transaction ends by its default action.
TEST(IBTransactionDefaultAction, DecidesWhatDisconnectKeeps)
{
    struct {
        TransactionAction action;
        bool kept;
    } cases[] = {
        {TransactionAction::commit, true},
        {TransactionAction::commit_retaining, true},
        {TransactionAction::rollback, false},
        {TransactionAction::rollback_retaining, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own database file; the inner block destroys the wrappers before that
        // file is read.
        TestDatabase db;
        {
            IBDatabase database(ClientLibrary::load());
            IBTransaction transaction(database, c.action);
            IBQuery query(database, transaction, u"qryTest");
            database.set_params({u"user_name=SYSDBA", u"password=plumbdoor"});
            database.set_database_name(db.name());
            database.connect();
            transaction.start();
            query.replace_text({u"insert into Departamentos (cod_dep) values (1)"});
            query.execute();
            database.disconnect();
            EXPECT_FALSE(transaction.active());
        }
        EXPECT_EQ(c.kept ? 1u : 0u, read_rows(db.file, u"select * from Departamentos").size())
            << static_cast<int>(c.action);
    }
}

// Whether another attachment has a statement under way in the engine, as
// the monitoring tables show it: an update that stays so is waiting for a
// row. Asked again for up to ten seconds.
bool statement_under_way(const std::string& database)
{
    // 1000 tries of 10 ms each give the ten seconds; any count other than zero means under way.
    for (int asked = 0; asked < 1000; ++asked) {
        if (read_rows(database, u"select count(*) from mon$statements "
                                u"where mon$state = 1 and mon$attachment_id <> current_connection") != Rows{{u"0"}})
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Another station's update of a row, committed before this transaction
// touched it, or committed while this transaction waited for it: what
// each isolation makes of this transaction's own update of that row.
TEST(IBTransactionIsolation, DecidesWhichConcurrentUpdatesConflict)
{
    enum class Other { committed_before, committed_while_waited_for };
    struct {
        TransactionIsolation isolation;
        Other other;
        bool conflicts;
    } cases[] = {
        {TransactionIsolation::snapshot, Other::committed_before, true},
        {TransactionIsolation::snapshot, Other::committed_while_waited_for, true},
        {TransactionIsolation::read_committed, Other::committed_before, false},
        {TransactionIsolation::read_committed, Other::committed_while_waited_for, true},
        {TransactionIsolation::read_committed_no_record_version, Other::committed_before, false},
        {TransactionIsolation::read_committed_no_record_version, Other::committed_while_waited_for, false},
    };
    for (const auto& c : cases) {
        // Other is 0 or 1, so isolation times ten plus other is a distinct number for each case.
        SCOPED_TRACE(static_cast<int>(c.isolation) * 10 + static_cast<int>(c.other));
        TestDatabase db;
        execute_statements(db.file.string(), {u"insert into Departamentos (cod_dep, nom_dep) values (1, 'A')"});
        struct Station {
            explicit Station(const std::u16string& name)
                : database(ClientLibrary::load()), transaction(database), update(database, transaction, u"qryUpdate")
            {
                database.set_params({u"user_name=SYSDBA", u"password=plumbdoor"});
                database.set_database_name(name);
                database.connect();
            }
            void set_name(std::u16string_view name)
            {
                update.replace_text(
                    {u"update Departamentos set nom_dep = '" + std::u16string(name) + u"' where cod_dep = 1"});
                update.execute();
            }
            IBDatabase database;
            IBTransaction transaction;
            IBQuery update;
        } ours(db.name()), other(db.name());
        ours.transaction.set_isolation(c.isolation);
        // A lock timeout makes ours wait on the row the other station holds, which the
        // committed_while_waited_for cases rely on.
        ours.transaction.set_lock_timeout(20);
        ours.transaction.start();
        other.transaction.start();
        // This update of row 1 stays uncommitted until one of the branches below commits it.
        other.set_name(u"Outra");

        std::u16string failure;
        if (c.other == Other::committed_before) {
            other.transaction.commit();
            failure = failure_message([&] { ours.set_name(u"Nossa"); });
        } else {
            // Ours runs on another thread because its update waits on the other station's lock;
            // the main thread confirms it is waiting, then commits to release it.
            auto waiting =
                std::async(std::launch::async, [&] { return failure_message([&] { ours.set_name(u"Nossa"); }); });
            ASSERT_TRUE(statement_under_way(db.file.string()));
            other.transaction.commit();
            failure = waiting.get();
        }
        // A conflict appears as the engine's message somewhere in the text; otherwise
        // failure_message reports no error.
        if (c.conflicts)
            EXPECT_NE(std::u16string::npos, failure.find(u"update conflicts with concurrent update"))
                << utf16_to_utf8(failure);
        else
            EXPECT_EQ(u"(no error)", failure);
        // Each case ends with ours rolled back, so no transaction is left active when its stations
        // go.
        ours.transaction.rollback();
    }
}

}  // namespace
