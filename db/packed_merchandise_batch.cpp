#include "db/packed_merchandise_batch.h"

#include "db/uDtmApi.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/utf.h"

#include <optional>
#include <utility>

namespace {

// A row's first two bytes: how its department is had (looked up and its
// code told, looked up again, or known), and whether the merchandise is
// written after it.
constexpr char looked_up_and_told = 'L';
constexpr char looked_up_again = 'l';
constexpr char known_code = 'K';
constexpr char with_merchandise = 'M';
constexpr char department_only = 'D';
constexpr std::size_t row_length_digits = 5;

std::u16string column_name(std::size_t field)
{
    return std::u16string(product_fields[field].column);
}

std::u16string value_name(std::size_t field)
{
    return u"v" + integer_to_text(static_cast<long long>(field));
}

// The merchandise columns, or items made of them, joined by ", ".
template <typename Item>
std::u16string joined(Item item)
{
    std::u16string text;
    for (std::size_t i = 0; i < product_fields.size(); ++i) text += (i ? u", " : u"") + item(i);
    return text;
}

}  // namespace

PackedMerchandiseBatch::PackedMerchandiseBatch(TdtmApi& database)
    : database_(database), query_(database.dtbVardex, database.ibtVardex, u"qryLoteEmpacotado")
{
}

void PackedMerchandiseBatch::prepare()
{
    if (query_.prepared()) return;
    query_.replace_text({statement_text()});
    query_.parameter_count();  // described once, with the statement
}

bool PackedMerchandiseBatch::add(const Row& row)
{
    const bool looks_up = !row.department_code;
    auto told = looks_up ? looked_up_.find(row.department_name) : looked_up_.end();
    const bool told_before = told != looked_up_.end();
    if (looks_up && !told_before && looked_up_.size() == most_departments_looked_up) return false;
    const std::optional<std::string> row_bytes = packed_row(row, told_before);
    if (!row_bytes) return false;
    const std::string& packed = *row_bytes;
    if (packed_[part_].size() + packed.size() > part_bytes) {
        if (part_ + 1 == parts) return false;
        ++part_;
    }
    packed_[part_] += packed;
    ++rows_;
    if (looks_up) {
        if (!told_before) told = looked_up_.emplace(row.department_name, looked_up_.size()).first;
        lookups_.push_back(told->second);
    }
    return true;
}

// The row's length in five digits, then its values in the connection's
// bytes, each ended by a NUL: the department's name (or known code), then
// for a merchandise row the lookup code and every value but the
// department's code. The statement copies each row out of the long marker
// before it looks for the NULs, which keeps each search short. None when the
// row is longer than the statement takes one.
std::optional<std::string> PackedMerchandiseBatch::packed_row(const Row& row, bool looked_up_before) const
{
    const bool merchandise = row.steps == Steps::department_and_merchandise;
    std::string packed(row_length_digits, '0');
    packed += row.department_code ? known_code : looked_up_before ? looked_up_again : looked_up_and_told;
    packed += merchandise ? with_merchandise : department_only;
    const AnsiCodePage& code_page = database_.dtbVardex.text_code_page();
    const auto append = [&](std::u16string_view text) {
        const std::string bytes = code_page.encode(text);
        if (bytes.find('\0') != std::string::npos) throw Error(query_.name() + u": a text with a NUL cannot be packed");
        packed += bytes;
        packed += '\0';
    };
    append(row.department_code ? *row.department_code : row.department_name);
    if (merchandise) {
        append(integer_to_text(row.code));
        for (std::size_t i = 0; i < product_fields.size(); ++i)
            if (i != department_field) append(row.values[i]);
    }
    const std::size_t length = packed.size() - row_length_digits;
    if (length > longest_row_bytes) return std::nullopt;
    const std::string digits = utf16_to_utf8(integer_to_text(static_cast<long long>(length)));
    packed.replace(row_length_digits - digits.size(), digits.size(), digits);
    return packed;
}

void PackedMerchandiseBatch::clear() noexcept
{
    for (auto& part : packed_) part.clear();
    part_ = 0;
    rows_ = 0;
    looked_up_.clear();
    lookups_.clear();
}

PackedMerchandiseBatch::Written PackedMerchandiseBatch::write()
{
    auto packed = std::exchange(packed_, {});
    const auto lookups = std::exchange(lookups_, {});
    clear();
    prepare();
    for (std::size_t i = 0; i < parts; ++i) query_.set_octets_parameter(static_cast<int>(i), std::move(packed[i]));
    query_.open_single_row();
    Written written = written_by(query_);
    // Each name was told once: each row that looked one up gets its code.
    const std::vector<std::u16string> told = std::exchange(written.department_codes, {});
    for (const std::size_t index : lookups)
        if (index < told.size()) written.department_codes.push_back(told[index]);
    return written;
}

std::u16string PackedMerchandiseBatch::statement_text() const
{
    const std::u16string part_type = u"VARCHAR(" + integer_to_text(static_cast<long long>(part_bytes)) +
                                     u") CHARACTER SET OCTETS";
    std::u16string text = u"EXECUTE BLOCK (";
    for (std::size_t i = 0; i < parts; ++i)
        text += (i ? u", " : u"") + (u"part" + integer_to_text(static_cast<long long>(i))) + u" " + part_type + u" = ?";
    text += u")\r\nRETURNS (inserted INTEGER, updated INTEGER, departments_created INTEGER, "
            u"department_codes VARCHAR(8000)) AS\r\n";
    text += department_procedure();
    text += u"DECLARE packed " + part_type + u";\r\n";
    const std::u16string row_length = integer_to_text(static_cast<long long>(longest_row_bytes));
    text += u"DECLARE r VARCHAR(" + row_length + u") CHARACTER SET OCTETS;\r\n";
    text += u"DECLARE part SMALLINT = 0;\r\nDECLARE s INTEGER;\r\nDECLARE t INTEGER;\r\nDECLARE e INTEGER;\r\n";
    text += u"DECLARE lookup CHAR(1) CHARACTER SET OCTETS;\r\nDECLARE steps CHAR(1) CHARACTER SET OCTETS;\r\n";
    text += u"DECLARE name TYPE OF COLUMN Departamentos.nom_dep;\r\nDECLARE c INTEGER;\r\n";
    for (std::size_t i = 0; i < product_fields.size(); ++i)
        if (i != department_field)
            text += u"DECLARE " + value_name(i) + u" TYPE OF COLUMN Mercadorias." + column_name(i) + u";\r\n";
    text += u"DECLARE code VARCHAR(32);\r\nDECLARE created SMALLINT;\r\nBEGIN\r\n";
    text += u"  inserted = 0; updated = 0; departments_created = 0; department_codes = '';\r\n";
    text += u"  WHILE (part < " + integer_to_text(static_cast<long long>(parts)) + u") DO BEGIN\r\n";
    text += u"    packed = CASE part";
    for (std::size_t i = 0; i < parts; ++i)
        text += u" WHEN " + integer_to_text(static_cast<long long>(i)) + u" THEN part" +
                integer_to_text(static_cast<long long>(i));
    text += u" END;\r\n";
    const std::u16string digits = integer_to_text(static_cast<long long>(row_length_digits));
    // One line of the statement a line here.
    // clang-format off
    text += u"    s = 1;\r\n"
            u"    WHILE (s <= OCTET_LENGTH(packed)) DO BEGIN\r\n"
            u"      e = CAST(SUBSTRING(packed FROM s FOR " + digits + u") AS INTEGER);\r\n"
            u"      r = SUBSTRING(packed FROM s + " + digits + u" FOR e);\r\n"
            u"      s = s + " + digits + u" + e;\r\n"
            u"      lookup = SUBSTRING(r FROM 1 FOR 1);\r\n"
            u"      steps = SUBSTRING(r FROM 2 FOR 1);\r\n"
            u"      t = 3;\r\n"
            u"      IF (lookup = '" + std::u16string(1, known_code) + u"') THEN BEGIN\r\n"
            u"        " + take_value(u"code") + u"\r\n"
            u"      END ELSE BEGIN\r\n"
            u"        " + take_value(u"name") + u"\r\n"
            u"        EXECUTE PROCEDURE department(:name) RETURNING_VALUES :code, :created;\r\n"
            u"        departments_created = departments_created + created;\r\n"
            u"        IF (lookup = '" + std::u16string(1, looked_up_and_told) + u"') THEN\r\n"
            u"          department_codes = department_codes || code || ';';\r\n"
            u"      END\r\n"
            u"      IF (steps = '" + std::u16string(1, with_merchandise) + u"') THEN BEGIN\r\n" +
            merchandise_steps() +
            u"      END\r\n"
            u"    END\r\n"
            u"    part = part + 1;\r\n"
            u"  END\r\n"
            u"  SUSPEND;\r\n"
            u"END";
    // clang-format on
    return text;
}

// The row's next value into `variable`: from `t` to the NUL that ends it,
// as text of the connection's character set, which the variable's type then
// converts as it converts a bound text. The engine clears a text's whole
// declared length for every SUBSTRING and CAST, whatever the value's own:
// the row and each value are therefore declared no longer than a row.
std::u16string PackedMerchandiseBatch::take_value(std::u16string_view variable) const
{
    std::u16string character_set = database_.connection_character_set();
    if (character_set.empty()) character_set = u"NONE";
    return u"e = POSITION(x'00', r, t); " + std::u16string(variable) +
           u" = CAST(SUBSTRING(r FROM t FOR e - t) AS VARCHAR(" +
           integer_to_text(static_cast<long long>(longest_row_bytes)) + u") CHARACTER SET " + character_set +
           u"); t = e + 1;";
}

// The lookup code and the values, then the row updated by its code, or
// inserted when none was, every column written.
std::u16string PackedMerchandiseBatch::merchandise_steps() const
{
    std::u16string text = u"        " + take_value(u"c") + u"\r\n";
    for (std::size_t i = 0; i < product_fields.size(); ++i)
        if (i != department_field) text += u"        " + take_value(value_name(i)) + u"\r\n";
    const auto value = [](std::size_t i) { return i == department_field ? std::u16string(u":code") : u":" + value_name(i); };
    // clang-format off
    text += u"        UPDATE Mercadorias SET " + joined([&](std::size_t i) { return column_name(i) + u" = " + value(i); }) +
            u" WHERE " + column_name(key_field) + u" = :c;\r\n"
            u"        IF (ROW_COUNT > 0) THEN updated = updated + 1;\r\n"
            u"        ELSE BEGIN\r\n"
            u"          INSERT INTO Mercadorias (" + joined(column_name) + u") VALUES (" + joined(value) + u");\r\n"
            u"          inserted = inserted + 1;\r\n"
            u"        END\r\n";
    // clang-format on
    return text;
}
