/*
 * Writes a product row with separate statements. It finds or creates the row's department in
 * Departamentos, puts that department's code into the row's values, then updates or inserts the
 * Mercadorias row keyed by the product's code. Created departments, updates and inserts are
 * counted in the context's page counts. A failing statement goes to skip_or_interrupt with the
 * values it wrote, so that a refusal can name the one that did not fit.
 */
#include "sync/statement_writer.h"

#include "db/uDtmApi.h"
#include "util/frmfunckelvo.h"
#include "util/number_text.h"

#include <vector>

namespace {

// The members' values as the merchandise row gets them; the department's
// code is no member's value.
std::vector<WrittenValue> merchandise_values(const MerchandiseValues& values)
{
    std::vector<WrittenValue> written;
    for (std::size_t i = 0; i < product_fields.size(); ++i) {
        const ProductField& field = product_fields[i];
        // Fields without a member name are left out. The department-code slot is left out too,
        // because it holds a looked-up code rather than a member's value.
        if (!field.member.empty() && field.kind != FieldKind::department_code)
            written.push_back({field.member, field.column, values[i]});
    }
    return written;
}

}  // namespace

// The department is written before the product's own failure is told, so
// that a product skipped for a bad value keeps the department it created.
void StatementWriter::write(ProductRow row)
{
    // Every row is counted on this route, including rows that are skipped.
    ++context_.routes.products_by_statements;
    // A row with no department name already failed; only its failure is told.
    if (!row.department_name) return skip_product(context_, row.codigo, *row.failure);
    std::u16string strCodDep;
    try {
        strCodDep = Sinc_Departamento(*row.department_name);
    } catch (const std::exception& failure) {
        const WrittenValue name{product_fields[department_field].member, department_name_column, *row.department_name};
        // The department's name is the only value written, so a refusal can name it against
        // Departamentos.
        return skip_or_interrupt(context_, failure, row.codigo, u"Departamentos", {&name, 1});
    }
    if (row.failure) return skip_product(context_, row.codigo, *row.failure);
    row.values[department_field] = std::move(strCodDep);
    Sinc_At_Mercadorias(row.code, row.values);
}

std::u16string StatementWriter::Sinc_Departamento(const std::u16string& strnomeDep)
{
    auto& database = context_.database;
    // An existing department is found by its name and reused, and it is not counted.
    if (database.SelectFile(u"1", u"Departamentos", u"nom_dep=" + Entre_Aspas(strnomeDep)))
        return database.selected_text(u"cod_dep");
    std::u16string strCodDep = database.next_department_code();
    database.INSERTFILE(u"Departamentos", department_pair_list(strCodDep, strnomeDep));
    ++context_.page.departments_created;
    return strCodDep;
}

void StatementWriter::Sinc_At_Mercadorias(std::int32_t codIn, const MerchandiseValues& values)
{
    const auto mDados = merchandise_pair_list(values);
    try {
        // The condition compares the key column with the code, for example "<key column>=42".
        const std::u16string condicao =
            std::u16string(product_fields[key_field].column) + u"=" + integer_to_text(codIn);
        if (context_.database.SelectFile(u"1", u"Mercadorias", condicao)) {
            context_.database.UPDATEFILE_Matriz(u"Mercadorias", condicao, mDados);
            ++context_.page.updated;
        } else {
            context_.database.INSERTFILE(u"Mercadorias", mDados);
            ++context_.page.inserted;
        }
    } catch (const std::exception& failure) {
        // The product is told by its code as text, with the Mercadorias values it tried to write.
        skip_or_interrupt(context_, failure, integer_to_text(codIn), u"Mercadorias", merchandise_values(values));
    }
}
