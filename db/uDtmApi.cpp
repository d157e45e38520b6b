/*
 * Implements the data module on one database connection and one transaction. dtmConectVardex
 * connects twice when it can: first without a character set, only to read the one the database
 * declares, then again with lc_ctype set to it once a code page for that set is known. Reads go
 * through qrySelect1, whose current row callers read afterwards, and writes go through
 * qryProcesso. Neither is committed until dtmApiCommit, which keeps the transaction open either
 * way. Failures are sorted by whether they came from the database and whether it calls them
 * transient or a conflict.
 */
#include "db/uDtmApi.h"

#include "db/character_sets.h"
#include "db/firebird/client_library.h"
#include "db/firebird/database_error.h"
#include "db/statement_texts.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/frmfunckelvo.h"
#include "util/number_text.h"
#include "util/utf.h"

// Both queries run in the one transaction, so a single commit or rollback covers the reads and the
// writes alike.
TdtmApi::TdtmApi()
    : client_library_(ClientLibrary::load()),
      dtbVardex(client_library_),
      ibtVardex(dtbVardex, TransactionAction::commit_retaining),
      qrySelect1(dtbVardex, ibtVardex, u"qrySelect1"),
      qryProcesso(dtbVardex, ibtVardex, u"qryProcesso")
{
}

namespace {

// The login every connection starts from; connect_with appends to a copy of it and never changes
// it.
const std::vector<std::u16string> login_params = {u"user_name=SYSDBA", u"password=plumbdoor"};

}  // namespace

TdtmApi::~TdtmApi() = default;

void TdtmApi::dtmConectVardex(bool conect)
{
    if (conect) {
        // Closing and disconnecting first lets a repeated call start from a fresh connection.
        dtbVardex.close_data_sets();
        dtbVardex.disconnect();
        dtbVardex.set_database_name(pathBancoVardex);
        // Cleared before connecting, so until the declared set is confirmed the length helpers
        // count encoded bytes.
        declared_character_set_.clear();
        // This first connection exists only to read which character set the database declares.
        connect_with({}, code_page_without_character_set());
        const std::u16string declared = read_declared_character_set();
        // The engine then converts to each column's set and counts its
        // characters, whatever the code page of this machine.
        if (auto code_page = code_page_of_character_set(declared)) {
            // The false branch ends the transaction and disconnects, so the second connect starts
            // from nothing.
            dtmConectVardex(false);
            connect_with({u"lc_ctype=" + declared}, std::move(code_page));
            // Set only after the second connect succeeds; when the declared set has no known code
            // page, the name stays empty and the first connection is kept.
            declared_character_set_ = declared;
        }
        // Read from the live connection, so it holds on either path: the declared set, or the one
        // used without lc_ctype.
        dtbVardex.set_parameter_character_set(read_connection_character_set());
    } else {
        ibtVardex.make_inactive();
        dtbVardex.close_data_sets();
        dtbVardex.disconnect();
    }
}

void TdtmApi::connect_with(std::vector<std::u16string> extra_params, std::optional<AnsiCodePage> code_page)
{
    std::vector<std::u16string> params = login_params;
    params.insert(params.end(), extra_params.begin(), extra_params.end());
    dtbVardex.set_params(std::move(params));
    dtbVardex.set_text_code_page(std::move(code_page));
    dtbVardex.connect();
    // Applied before start, so each new connection's transaction gets them.
    ibtVardex.set_lock_timeout(lock_timeout_seconds);
    ibtVardex.set_isolation(isolation);
    ibtVardex.start();
}

short TdtmApi::read_connection_character_set()
{
    qrySelect1.replace_text({u"select a.mon$character_set_id, trim(c.rdb$character_set_name) character_set_name "
                             u"from mon$attachments a join rdb$character_sets c "
                             u"on c.rdb$character_set_id = a.mon$character_set_id "
                             u"where a.mon$attachment_id = current_connection"});
    qrySelect1.Open();
    // The id is returned, while the set's name is kept for connection_character_set().
    const auto id = static_cast<short>(qrySelect1.FieldByName(u"mon$character_set_id").AsInteger());
    connection_character_set_ = qrySelect1.FieldByName(u"character_set_name").AsString();
    qrySelect1.close();
    return id;
}

std::u16string TdtmApi::read_declared_character_set()
{
    qrySelect1.replace_text({u"select rdb$character_set_name from rdb$database"});
    qrySelect1.Open();
    std::u16string name = qrySelect1.FieldByName(u"rdb$character_set_name").AsString();
    qrySelect1.close();
    // Trimmed because the name is padded with blanks to the column's width.
    return std::u16string(trim_blanks(name));
}

std::u16string TdtmApi::fit_to_column(std::u16string_view text, std::size_t limit) const
{
    // Counts characters only when the connection speaks a declared set; otherwise it counts bytes
    // in the connection's code page.
    return ::fit_to_column(text, limit, !declared_character_set_.empty(), dtbVardex.text_code_page());
}

std::size_t TdtmApi::column_length_of(std::u16string_view text) const
{
    if (!declared_character_set_.empty()) return character_count(text);
    // Without a declared set a character that encodes to two bytes counts as two.
    return dtbVardex.text_code_page().encode(text).size();
}

std::map<std::u16string, std::size_t> TdtmApi::text_column_lengths(std::u16string_view table)
{
    // 14 and 37: CHAR and VARCHAR. Without a character set the length in
    // characters is the one in bytes.
    qrySelect1.replace_text({u"select trim(r.rdb$field_name) column_name, "
                             u"coalesce(f.rdb$character_length, f.rdb$field_length) column_length "
                             u"from rdb$relation_fields r join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                             u"where f.rdb$field_type in (14, 37) and r.rdb$relation_name = " +
                             Entre_Aspas(ascii_upper(table))});
    std::map<std::u16string, std::size_t> lengths;
    for (qrySelect1.Open(); !qrySelect1.Eof(); qrySelect1.Next())
        lengths.emplace(qrySelect1.FieldByName(u"column_name").AsString(),
                        static_cast<std::size_t>(qrySelect1.FieldByName(u"column_length").AsInteger()));
    qrySelect1.close();
    return lengths;
}

bool TdtmApi::SelectFile(std::u16string_view qualSel, std::u16string_view nomeFile, std::u16string_view StringCondicao)
{
    bool found = false;
    if (qualSel == u"1") {
        qrySelect1.replace_text({select_statement_line(nomeFile, StringCondicao)});
        qrySelect1.Open();
        found = !qrySelect1.Eof();
    }
    // Not an else: "1" never matches "CLOSE", so one call either selects or closes.
    if (equal_ignoring_ascii_case(qualSel, u"CLOSE")) qrySelect1.close();
    return found;
}

std::u16string TdtmApi::selected_text(std::u16string_view column) const
{
    return qrySelect1.FieldByName(column).AsString();
}

std::u16string TdtmApi::next_department_code()
{
    qrySelect1.replace_text({u"Select Max(cod_dep) codigo from Departamentos"});
    qrySelect1.Open();
    // For example, a highest code of 41 gives "42".
    return integer_to_text(static_cast<long long>(qrySelect1.FieldByName(u"codigo").AsInteger()) + 1);
}

void TdtmApi::INSERTFILE(std::u16string_view nomeFile, const std::vector<std::u16string>& mDados)
{
    // Runs inside the open transaction; nothing is committed until dtmApiCommit.
    qryProcesso.replace_text(insert_statement_lines(nomeFile, mDados));
    qryProcesso.prepare();
    qryProcesso.execute();
}

void TdtmApi::UPDATEFILE(std::u16string_view nomeFile, std::u16string_view strValues,
                         std::u16string_view StringCondicao)
{
    qryProcesso.replace_text(update_statement_lines(nomeFile, strValues, StringCondicao));
    qryProcesso.prepare();
    qryProcesso.execute();
}

void TdtmApi::UPDATEFILE_Matriz(std::u16string_view nomeFile, std::u16string_view StringCondicao,
                                const std::vector<std::u16string>& mDados)
{
    const auto assignments = update_assignments(mDados);
    // An empty assignment list would make a statement with no SET part.
    if (!assignments.empty()) UPDATEFILE(nomeFile, assignments, StringCondicao);
}

void TdtmApi::discard_uncommitted() noexcept
{
    try {
        ibtVardex.rollback_retaining();
    } catch (...) {
        // The disconnect that ends the run rolls back whatever is left.
    }
}

bool TdtmApi::failure_may_pass(const std::exception& failure)
{
    // Any exception that is not a DatabaseError, such as a TransportError, gives false.
    const auto* database_failure = dynamic_cast<const DatabaseError*>(&failure);
    return database_failure && database_failure->is_transient();
}

bool TdtmApi::is_conflict(const std::exception& failure)
{
    const auto* database_failure = dynamic_cast<const DatabaseError*>(&failure);
    return database_failure && database_failure->is_conflict();
}

bool TdtmApi::dtmApiCommit(const void*)
{
    try {
        ibtVardex.commit_retaining();
        return true;
    } catch (const Error&) {
        ibtVardex.rollback_retaining();
        return false;
    }
}
