/*
 * Builds one-line reasons for skipped products, either for a member value that cannot be read or
 * for a statement the database refused. A refusal that is a DatabaseError carrying the truncation
 * code reads the table's text column lengths and names the first written value that does not fit.
 * Any other refusal gets a general sentence. Every refusal reason ends with engine_detail, which
 * is the exception's message on one line.
 */
#include "sync/skip_reasons.h"

#include "db/firebird/database_error.h"
#include "db/uDtmApi.h"
#include "sync/run_texts.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/utf.h"

#include <algorithm>
#include <map>

namespace {

constexpr std::int64_t string_truncation_code = 335544914;

std::u16string quoted(std::u16string_view member, std::u16string_view value)
{
    return std::u16string(member) + u" '" + std::u16string(value) + u"'";
}

bool is_truncation(const DatabaseError& failure)
{
    const auto& codes = failure.error_codes();
    // The code is searched for among all the codes the failure carries, not only the first one.
    return std::find(codes.begin(), codes.end(), string_truncation_code) != codes.end();
}

// Sizes read after the refusal: a failure to read them only leaves the
// column unnamed.
std::map<std::u16string, std::size_t> text_column_lengths(TdtmApi& database, std::u16string_view table)
{
    try {
        // When the lengths cannot be read, the map is empty. truncation_reason then names nothing
        // and the general refusal text is used.
        return database.text_column_lengths(table);
    } catch (const std::exception&) {
        return {};
    }
}

// In the unit the column counts: bytes only where they are not the characters.
std::u16string length_text(const TdtmApi& database, std::u16string_view value)
{
    const std::size_t length = database.column_length_of(value);
    // A length equal to the character count is given in caracteres, and any other length in bytes.
    const bool bytes = length != character_count(value);
    return integer_to_text(static_cast<long long>(length)) + (bytes ? u" bytes" : u" caracteres");
}

std::u16string truncation_reason(TdtmApi& database, std::u16string_view table, std::span<const WrittenValue> values)
{
    const auto lengths = text_column_lengths(database, table);
    for (const WrittenValue& written : values) {
        // Columns are looked up upper-cased in ASCII. A column that is not in the map is passed
        // over.
        const auto length = lengths.find(ascii_upper(written.column));
        // A value counts as too long only when fit_to_column changes it. Values are checked in
        // order, and the first one that does not fit is named, for example "m 'xyz' tem 3
        // caracteres, a coluna C aceita 2".
        if (length == lengths.end() || database.fit_to_column(written.value, length->second) == written.value) continue;
        return quoted(written.member, written.value) + u" tem " + length_text(database, written.value) +
               u", a coluna " + std::u16string(written.column) + u" aceita " +
               integer_to_text(static_cast<long long>(length->second));
    }
    // When nothing is named, refusal_reason falls back to the general text.
    return {};
}

}  // namespace

std::u16string unreadable_reason(std::u16string_view member, std::u16string_view value, Unreadable why)
{
    switch (why) {
    case Unreadable::not_a_number: return quoted(member, value) + u" não é um número";
    case Unreadable::not_an_integer: return quoted(member, value) + u" não é um número inteiro";
    case Unreadable::integer_out_of_range:
        return quoted(member, value) + u" está fora do limite de número inteiro (-2147483648 a 2147483647)";
    case Unreadable::number_too_large: return quoted(member, value) + u" é um número grande demais";
    }
    // This is reached only for a value outside the enumerators above: the member and value are
    // given with no reason.
    return quoted(member, value);
}

std::u16string refusal_reason(const std::exception& failure, TdtmApi& database, std::u16string_view table,
                              std::span<const WrittenValue> values)
{
    const auto* refused = dynamic_cast<const DatabaseError*>(&failure);
    // A failure other than a DatabaseError is not treated as a database refusal.
    if (!refused) return u"o produto não pôde ser gravado" + engine_detail(failure);
    if (is_truncation(*refused))
        if (std::u16string named = truncation_reason(database, table, values); !named.empty())
            return named + engine_detail(failure);
    return u"o banco de dados recusou o produto" + engine_detail(failure);
}

std::u16string engine_detail(const std::exception& failure)
{
    return u"; detalhe: " + one_line_text(message_of(failure));
}
