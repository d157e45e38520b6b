/*
 * Flattens values into alternating column-name and value lists: one for a merchandise row over
 * every product field, one for a department row with its code, its name and the schema's constant
 * columns.
 */
#include "db/product_schema.h"

std::vector<std::u16string> merchandise_pair_list(const MerchandiseValues& values)
{
    std::vector<std::u16string> mDados;
    mDados.reserve(2 * product_fields.size());
    for (std::size_t i = 0; i < product_fields.size(); ++i) {
        mDados.emplace_back(product_fields[i].column);
        mDados.push_back(values[i]);
    }
    return mDados;
}

std::vector<std::u16string> department_pair_list(std::u16string_view code, std::u16string_view name)
{
    std::vector<std::u16string> mDados{u"cod_dep", std::u16string(code), std::u16string(department_name_column),
                                       std::u16string(name)};
    // The constants follow the code and name, the same columns and values that
    // department_procedure inserts.
    for (const auto& constant : department_constants) {
        mDados.emplace_back(constant.column);
        mDados.emplace_back(constant.value);
    }
    return mDados;
}
