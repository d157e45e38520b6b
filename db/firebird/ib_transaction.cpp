/*
 * Wraps one client-library transaction on a shared attachment. start builds a parameter buffer
 * from the isolation and lock timeout and calls isc_start_multiple for the single database. commit
 * and rollback first drop this transaction's statements, then end it and clear the handle, while
 * the retaining variants leave it active. The destructor rolls back quietly whatever is still
 * open.
 */
#include "db/firebird/ib_transaction.h"

#include <cstdint>

#include "db/firebird/attachment.h"
#include "db/firebird/ib_database.h"
#include "util/error.h"

namespace {

// One entry of isc_start_multiple's vector, laid out as the client library
// reads it.
struct TransactionExistenceBlock {
    // Field order and types follow the vector isc_start_multiple reads: database handle, buffer
    // length, buffer.
    isc_db_handle* database;
    int tpb_length;
    const ISC_UCHAR* tpb;
};

bool commits(TransactionAction action)
{
    return action == TransactionAction::commit || action == TransactionAction::commit_retaining;
}

}  // namespace

IBTransaction::IBTransaction(IBDatabase& database, TransactionAction default_action)
    : attachment_(database.attachment()),
      default_action_(default_action),
      handle_(attachment_->add_transaction(commits(default_action)))
{
}

IBTransaction::~IBTransaction()
{
    attachment_->rollback_quietly(*handle_);
}

bool IBTransaction::active() const
{
    return handle_->handle != IscHandle{};
}

void IBTransaction::start()
{
    // The handle is empty only before start, after a failed start, or after the end.
    if (active()) throw Error(u"Transaction is active");
    if (!attachment_->attached()) throw Error(u"Cannot perform operation -- DB is not open");
    const std::string tpb = parameter_buffer();
    TransactionExistenceBlock teb{attachment_->handle(), static_cast<int>(tpb.size()),
                                  reinterpret_cast<const ISC_UCHAR*>(tpb.data())};
    try {
        attachment_->call(&IscApi::isc_start_multiple, &handle_->handle, static_cast<short>(1), &teb);
    } catch (...) {
        // A failed start leaves the handle empty, so active() stays false.
        handle_->handle = IscHandle{};
        throw;
    }
}

// Empty: the engine's defaults (concurrency, write, wait). Otherwise the
// same spelled out, with the isolation and the lock timeout asked for.
std::string IBTransaction::parameter_buffer() const
{
    // Snapshot with no timeout sends an empty buffer, so the engine's defaults apply.
    if (!lock_timeout_ && isolation_ == TransactionIsolation::snapshot) return {};
    constexpr char version3 = 3, concurrency = 2, wait = 6, write = 9, read_committed = 15, record_version = 17,
                   no_record_version = 18, lock_timeout = 21;
    std::string tpb = {version3};
    switch (isolation_) {
    case TransactionIsolation::snapshot: tpb += concurrency; break;
    case TransactionIsolation::read_committed: tpb += {read_committed, record_version}; break;
    case TransactionIsolation::read_committed_no_record_version: tpb += {read_committed, no_record_version}; break;
    }
    tpb += {write, wait};
    if (!lock_timeout_) return tpb;
    // The timeout item is followed by its length, 4, then the seconds lowest byte first: 10
    // seconds appends 10, 0, 0, 0.
    tpb += {lock_timeout, 4};
    const auto seconds = static_cast<std::uint32_t>(*lock_timeout_);
    for (int shift = 0; shift < 32; shift += 8) tpb += static_cast<char>((seconds >> shift) & 0xFF);
    return tpb;
}

void IBTransaction::check_active() const
{
    if (!active()) throw Error(u"Transaction is not active");
}

void IBTransaction::commit_retaining()
{
    check_active();
    attachment_->call(&IscApi::isc_commit_retaining, &handle_->handle);
}

void IBTransaction::rollback_retaining()
{
    check_active();
    // Null when the library lacks this optional entry point.
    if (!attachment_->api().isc_rollback_retaining)
        throw Error(u"isc_rollback_retaining is an InterBase 6 function. "
                    u"Please upgrade to InterBase 6 to use this functonality");
    attachment_->call(&IscApi::isc_rollback_retaining, &handle_->handle);
}

template <typename Entry> void IBTransaction::end(Entry entry)
{
    check_active();
    // Statements on this transaction are dropped first, so no query keeps a statement prepared
    // under an ended transaction.
    attachment_->drop_statements_of(*handle_);
    attachment_->call(entry, &handle_->handle);
    // Cleared only after the call succeeds; if it throws, the transaction stays active.
    handle_->handle = IscHandle{};
}

void IBTransaction::commit()
{
    end(&IscApi::isc_commit_transaction);
}

void IBTransaction::rollback()
{
    end(&IscApi::isc_rollback_transaction);
}

void IBTransaction::make_inactive()
{
    // Does nothing when already inactive.
    if (active()) rollback();
}
