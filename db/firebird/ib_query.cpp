/*
 * Runs one SQL statement through the client library's DSQL calls on a shared attachment.
 * replace_text sets the text and drops any prepared handle. prepare allocates and prepares a
 * handle on demand, and describes the output columns of row-returning statements. execute, Open
 * and open_single_row all go through run, which prepares, checks the connection and binds
 * parameters before isc_dsql_execute2. Open leaves a cursor that fetch and Next advance;
 * open_single_row gets its one row during the execution itself.
 */
#include "db/firebird/ib_query.h"

#include "db/firebird/attachment.h"
#include "db/firebird/ib_database.h"
#include "db/firebird/ib_transaction.h"
#include "db/firebird/sql_descriptor_area.h"
#include "db/firebird/sql_text_scan.h"
#include "util/ansi_codepage.h"
#include "util/error.h"

namespace {

// Enough for the tables this program reads; a wider result grows it once.
constexpr short initial_columns = 32;

// SELECT and SELECT FOR UPDATE are the only statement types that get their columns described and
// bound.
bool returns_rows(int statement_type)
{
    return statement_type == isc_info_sql_stmt_select || statement_type == isc_info_sql_stmt_select_for_upd;
}

}  // namespace

// Both the attachment and the statement entry tied to the transaction's handle are shared, which
// lets the query outlive its database and transaction objects.
IBQuery::IBQuery(IBDatabase& database, IBTransaction& transaction, std::u16string name)
    : attachment_(database.attachment()),
      statement_(attachment_->add_statement(transaction.handle())),
      name_(std::move(name))
{
}

IBQuery::~IBQuery()
{
    attachment_->drop_quietly(*statement_);
}

bool IBQuery::active() const
{
    // Either result state, cursor or single row, counts as open.
    return statement_->result != OpenResult::none;
}

bool IBQuery::prepared() const
{
    // An empty handle means nothing is allocated. prepare resets the handle to empty when
    // allocation fails.
    return statement_->handle != IscHandle{};
}

void IBQuery::replace_text(std::vector<std::u16string> lines)
{
    // The prepared statement is dropped first so that the next run prepares the new text. The
    // parameter description and values go with the old text.
    attachment_->drop(*statement_);
    lines_ = std::move(lines);
    parameters_described_ = false;
    parameter_values_.clear();
}

std::string IBQuery::statement_bytes() const
{
    std::u16string text;
    // Every line, the last included, gets CR LF: the lines "select 1" and "from x" become "select
    // 1\r\nfrom x\r\n".
    for (const auto& line : lines_) {
        text += line;
        text += u"\r\n";
    }
    has_parameter_markers(text);  // throws on an open literal or comment; markers are the server's to judge
    return attachment_->text_code_page().encode(text);
}

void IBQuery::check_connected() const
{
    if (!attachment_->attached()) throw Error(u"Cannot perform operation -- DB is not open");
    if (statement_->transaction->handle == IscHandle{}) throw Error(u"Transaction is not active");
}

void IBQuery::prepare()
{
    if (prepared()) return;
    // Checked before the connection, so an empty text is reported as such even when detached.
    if (lines_.empty()) throw Error(u"Empty query");
    // The text is encoded and scanned before any server call, so a broken literal fails without
    // allocating a handle.
    const auto text = statement_bytes();
    check_connected();
    if (!columns_) columns_ = std::make_unique<SqlDescriptorArea>(initial_columns);

    try {
        attachment_->call(&IscApi::isc_dsql_alloc_statement2, attachment_->handle(), &statement_->handle);
    } catch (...) {
        // A failed allocation leaves the handle empty, so prepared() stays false and the next call
        // tries again.
        statement_->handle = IscHandle{};
        throw;
    }
    try {
        // The output descriptor given here comes back described, which
        // spares a describe call for every SELECT that fits it.
        attachment_->call(&IscApi::isc_dsql_prepare, &statement_->transaction->handle, &statement_->handle,
                          static_cast<unsigned short>(0), text.c_str(),
                          static_cast<unsigned short>(attachment_->sql_dialect()), columns_->get());
        // Any failure after allocation frees the handle, so a half-prepared statement never counts
        // as prepared.
        if (returns_rows(read_statement_type())) describe_columns();
    } catch (...) {
        attachment_->drop_quietly(*statement_);
        throw;
    }
}

int IBQuery::read_statement_type()
{
    const ISC_SCHAR items[] = {isc_info_sql_stmt_type};
    ISC_SCHAR answer[16] = {};
    attachment_->call(&IscApi::isc_dsql_sql_info, &statement_->handle, static_cast<short>(sizeof items), items,
                      static_cast<short>(sizeof answer), answer);
    return attachment_->info_value(answer, sizeof answer, isc_info_sql_stmt_type, 0);
}

void IBQuery::describe_columns()
{
    // prepare already described into the initial descriptor. Only a wider result is grown and
    // described again: 40 columns against 32 slots grows it to 40.
    if (columns_->described() > columns_->capacity()) {
        columns_->grow(columns_->described());
        attachment_->call(&IscApi::isc_dsql_describe, &statement_->handle, static_cast<unsigned short>(SQLDA_VERSION1),
                          columns_->get());
    }
    columns_->bind_columns(attachment_->text_code_page());
}

// One execution with the bound parameters; the row, when asked for, comes
// back into the columns with it.
void IBQuery::run(bool row_into_columns)
{
    prepare();
    check_connected();
    // Input parameters are sent only when some are described. The output descriptor is sent only
    // for a single-row run; a cursor's rows come later through fetch.
    attachment_->call(&IscApi::isc_dsql_execute2, &statement_->transaction->handle, &statement_->handle,
                      static_cast<unsigned short>(attachment_->sql_dialect()),
                      bind_parameters() ? parameters_->get() : nullptr, row_into_columns ? columns_->get() : nullptr);
}

void IBQuery::execute()
{
    if (lines_.empty()) throw Error(u"Empty SQL Statement");
    // Closes any open result so that the statement can run again.
    close();
    run(false);
}

void IBQuery::Open()
{
    // A second Open keeps the current row rather than restarting.
    if (active()) return;
    run(false);
    // Marked as a cursor before the first fetch so that Next keeps fetching from it.
    statement_->result = OpenResult::cursor;
    fetch();
}

void IBQuery::open_single_row()
{
    close();
    run(true);
    // The row came back with the execution, so Next afterwards goes straight to end of data.
    statement_->result = OpenResult::row;
    eof_ = false;
}

int IBQuery::parameter_count()
{
    describe_parameters();
    return static_cast<int>(parameter_values_.size());
}

void IBQuery::describe_parameters()
{
    prepare();
    // Describes once per text; replace_text clears the flag.
    if (parameters_described_) return;
    if (!parameters_) parameters_ = std::make_unique<SqlDescriptorArea>(initial_columns);
    const auto describe = [&] {
        attachment_->call(&IscApi::isc_dsql_describe_bind, &statement_->handle,
                          static_cast<unsigned short>(SQLDA_VERSION1), parameters_->get());
    };
    describe();
    // Same grow-and-describe-again as for columns: the first describe reports the real count.
    if (parameters_->described() > parameters_->capacity()) {
        parameters_->grow(parameters_->described());
        describe();
    }
    // Every marker starts unset, which binds as NULL.
    parameter_values_.assign(static_cast<std::size_t>(parameters_->count()), std::nullopt);
    parameters_described_ = true;
}

void IBQuery::set_parameter(int index, std::optional<std::u16string_view> value)
{
    if (!value) {
        // A null value still checks the index, describing the parameters if needed.
        check_parameter_index(index);
        parameter_values_[index].reset();
        return;
    }
    // Encoded now, so the stored bytes no longer depend on the view.
    store_parameter(index, {attachment_->text_code_page().encode(*value), false});
}

void IBQuery::set_octets_parameter(int index, std::string bytes)
{
    store_parameter(index, {std::move(bytes), true});
}

void IBQuery::check_parameter_index(int index)
{
    describe_parameters();
    if (index < 0 || index >= static_cast<int>(parameter_values_.size()))
        throw Error(name_ + u": Parameter index out of range");
}

void IBQuery::store_parameter(int index, BoundText value)
{
    check_parameter_index(index);
    // The longest text a descriptor can carry.
    if (value.bytes.size() > 32767) throw Error(name_ + u": Parameter value too long");
    parameter_values_[index] = std::move(value);
}

// Points the descriptor at the values as they stand now.
bool IBQuery::bind_parameters()
{
    // False when nothing was described or the statement has no markers, so run sends no input
    // descriptor.
    if (!parameters_described_ || parameter_values_.empty()) return false;
    // Unset markers point at a static byte rather than null; the null flag makes them NULL.
    static char empty_text = 0;
    constexpr short octets = 1;
    for (std::size_t i = 0; i < parameter_values_.size(); ++i) {
        auto& value = parameter_values_[i];
        parameters_->bind_text_parameter(static_cast<int>(i), value ? value->bytes.data() : &empty_text,
                                         value ? value->bytes.size() : 0, !value,
                                         value && value->octets ? octets : attachment_->parameter_character_set());
    }
    return true;
}

void IBQuery::Next()
{
    check_open();
    // A single-row result has nothing more to fetch, so Next ends it.
    if (statement_->result != OpenResult::cursor)
        eof_ = true;
    else if (!eof_)
        fetch();
}

void IBQuery::fetch()
{
    ISC_STATUS fetched = 0;
    try {
        fetched = attachment_->call(&IscApi::isc_dsql_fetch, &statement_->handle,
                                    static_cast<unsigned short>(SQLDA_VERSION1), columns_->get());
    } catch (...) {
        // The cursor is closed quietly before the error goes on.
        attachment_->close_cursor_quietly(*statement_);
        throw;
    }
    // The fetch returns 100 once the rows are used up; a row is current otherwise.
    eof_ = fetched == 100;
}

void IBQuery::close()
{
    // Only the result goes; the prepared handle stays.
    attachment_->close_cursor(*statement_);
}

void IBQuery::check_open() const
{
    if (!active()) throw Error(name_ + u": Cannot perform this operation on a closed dataset");
}

IBField IBQuery::FieldByName(std::u16string_view name) const
{
    check_open();
    // With no column descriptor, no name can match.
    const int index = columns_ ? columns_->find(name) : -1;
    if (index < 0) throw Error(name_ + u": Field '" + std::u16string(name) + u"' not found");
    // At end of data the field gets no descriptor, so it reads as having no row.
    return IBField(eof_ ? nullptr : columns_.get(), index);
}

int IBQuery::field_count() const
{
    check_open();
    return columns_->count();
}

IBField IBQuery::field(int index) const
{
    check_open();
    if (index < 0 || index >= columns_->count()) throw Error(name_ + u": Field index out of range");
    return IBField(eof_ ? nullptr : columns_.get(), index);
}
