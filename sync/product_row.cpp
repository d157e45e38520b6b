/*
 * Turns the current row of a products page's table into a ProductRow, reading each schema field by
 * its kind into the text the database is given. The received code is kept even when reading fails,
 * so a failed row still names its product. A member that does not convert raises a ConversionError
 * whose reason names the member, its received text and why it failed: an integer out of range, a
 * number too large, or text that is no number. require_product_members looks up every member the
 * schema names, so a page can be checked for its members once.
 */
#include "sync/product_row.h"

#include "api/memory_table.h"
#include "sync/skip_reasons.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/frmfunckelvo.h"

#include <utility>

namespace {

// The number a member is read as, by its field's kind.
enum class Expected { text, integer, number };

// A flag is read as an integer and an SQL number as a floating value; every other kind is read as
// text. This choice decides how a failure is explained.
Expected expected_of(const ProductField& field)
{
    if (field.kind == FieldKind::flag) return Expected::integer;
    if (field.kind == FieldKind::sql_number) return Expected::number;
    return Expected::text;
}

// Optional blanks and sign, then decimal digits only: an integer the
// 32-bit rule refuses for its size alone.
bool is_decimal_integer(std::u16string_view text)
{
    // For example, " -12" and "+7" pass, while "", "   ", "-" and "1.5" fail.
    std::size_t i = text.find_first_not_of(u' ');
    if (i == std::u16string_view::npos) return false;
    if (text[i] == u'+' || text[i] == u'-') ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9') return false;
    return true;
}

// Reached only after the member failed to read as `expected`. If the text reads but the field is a
// number, it is no number. If an integer failed but its text is all digits, as "99999999999" is,
// it was refused for its size alone.
Unreadable why_unreadable(const MemoryTable::Field& member, Expected expected)
{
    std::u16string text;
    try {
        text = member.AsString();
    } catch (const ConversionError&) {
        // The table keeps a failure only for a JSON number it cannot hold.
        return expected == Expected::integer ? Unreadable::integer_out_of_range : Unreadable::number_too_large;
    }
    if (expected == Expected::number) return Unreadable::not_a_number;
    return is_decimal_integer(text) ? Unreadable::integer_out_of_range : Unreadable::not_an_integer;
}

// Reads `name` with `read`; a value that does not read fails with the
// reason that names the member.
template <typename Read>
auto read_member(const MemoryTable& table, std::u16string_view name, Expected expected, Read read)
{
    const MemoryTable::Field member = table.FieldByName(name);
    try {
        return read(member);
    } catch (const ConversionError&) {
        // This error replaces the table's own, so the row's failure names the member and its
        // received text.
        throw ConversionError(unreadable_reason(name, member.received_text(), why_unreadable(member, expected)));
    }
}

std::u16string read_value(const MemoryTable& table, const ProductField& field, const ColumnFit& fit)
{
    if (field.kind == FieldKind::constant) return std::u16string(field.constant);
    if (field.kind == FieldKind::department_code) return {};  // the writer's
    return read_member(table, field.member, expected_of(field), [&](const MemoryTable::Field& member) {
        switch (field.kind) {
        case FieldKind::fitted_text: return fit(member.AsString(), field.limit);
        // Any integer other than 1, including 0 and 2, becomes "F".
        case FieldKind::flag: return std::u16string(member.AsInteger() == 1 ? u"T" : u"F");
        case FieldKind::ncm: return u"0" + member.AsString();
        case FieldKind::sql_number: return ObjKelvo.Formata_Valor_para_Sql(member.AsFloat());
        default: return member.AsString();
        }
    });
}

std::u16string read_text(const MemoryTable& table, std::size_t field)
{
    return read_member(table, product_fields[field].member, Expected::text,
                       [](const MemoryTable::Field& member) { return member.AsString(); });
}

bool is_flag(const ProductField& field)
{
    return field.kind == FieldKind::flag;
}

bool is_not_flag(const ProductField& field)
{
    return !is_flag(field);
}

// The wanted fields, in the schema's order.
void read_fields(const MemoryTable& table, const ColumnFit& fit, bool (*wanted)(const ProductField&),
                 MerchandiseValues& values)
{
    // Values are indexed by schema position, so the flag pass and the non-flag pass fill separate
    // slots and together cover every field.
    for (std::size_t i = 0; i < product_fields.size(); ++i)
        if (wanted(product_fields[i])) values[i] = read_value(table, product_fields[i], fit);
}

}  // namespace

ProductRow read_product_row(const MemoryTable& table, const ColumnFit& fit)
{
    ProductRow row;
    // This is taken before anything is converted, so a row that fails still carries its product's
    // code.
    row.codigo = table.FieldByName(product_fields[key_field].member).received_text();
    try {
        // The order is name, flags, department, the remaining fields, then the code. When several
        // members are bad, the first to fail in this order is the one the failure names.
        read_text(table, name_field);
        read_fields(table, fit, is_flag, row.values);
        row.department_name = ascii_upper(read_text(table, department_field));
        read_fields(table, fit, is_not_flag, row.values);
        row.code = read_member(table, product_fields[key_field].member, Expected::integer,
                               [](const MemoryTable::Field& member) { return member.AsInteger(); });
    } catch (const std::exception& failure) {
        // A failed row carries no partial values, only the failure message, and it is still
        // returned.
        row.values = {};
        row.failure = message_of(failure);
    }
    return row;
}

void require_product_members(const MemoryTable& table)
{
    bool flags_checked = false;
    for (const ProductField& field : product_fields) {
        if (!is_flag(field)) {
            if (!field.member.empty()) table.FieldByName(field.member);
        } else if (!std::exchange(flags_checked, true)) {
            for (const ProductField& flag : product_fields)
                if (is_flag(flag)) table.FieldByName(flag.member);
        }
    }
}
