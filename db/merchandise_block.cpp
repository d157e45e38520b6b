#include "db/merchandise_block.h"

#include "db/firebird/ib_query.h"
#include "util/error.h"
#include "util/frmfunckelvo.h"

MerchandiseBlock::Written MerchandiseBlock::write(const std::vector<Row>& rows)
{
    clear();
    for (const auto& row : rows) {
        if (add(row)) continue;
        clear();
        throw Error(statement_name() + u": too many rows");
    }
    return write();
}

MerchandiseBlock::Written MerchandiseBlock::written_by(IBQuery& query)
{
    Written written{.inserted = query.FieldByName(u"inserted").AsInteger(),
                    .updated = query.FieldByName(u"updated").AsInteger(),
                    .departments_created = query.FieldByName(u"departments_created").AsInteger(),
                    .department_codes = {}};
    const std::u16string codes = query.FieldByName(u"department_codes").AsString();
    query.close();
    for (std::size_t start = 0, end; (end = codes.find(u';', start)) != std::u16string::npos; start = end + 1)
        written.department_codes.push_back(codes.substr(start, end - start));
    return written;
}

// The department step: its code comes back as text, as the code read by
// the statement-by-statement lookup does, so the merchandise row receives
// the same text to convert (an empty one where the found code is null).
std::u16string MerchandiseBlock::department_procedure()
{
    std::u16string columns;
    std::u16string values;
    for (const auto& constant : department_constants) {
        columns += u", " + std::u16string(constant.column);
        values += u", " + Entre_Aspas(std::u16string(constant.value));
    }
    // One line of the procedure a line here.
    // clang-format off
    return u"DECLARE PROCEDURE department (name TYPE OF COLUMN Departamentos.nom_dep)\r\n"
           u"RETURNS (code VARCHAR(32), created SMALLINT) AS\r\n"
           u"DECLARE maximum INTEGER;\r\n"
           u"BEGIN\r\n"
           u"  created = 0;\r\n"
           u"  SELECT FIRST 1 cod_dep FROM Departamentos WHERE nom_dep = :name INTO :code;\r\n"
           u"  IF (ROW_COUNT = 0) THEN BEGIN\r\n"
           u"    SELECT MAX(cod_dep) FROM Departamentos INTO :maximum;\r\n"
           u"    code = COALESCE(maximum, 0) + 1;\r\n"
           u"    INSERT INTO Departamentos (cod_dep, nom_dep" + columns + u") VALUES (:code, :name" + values + u");\r\n"
           u"    created = 1;\r\n"
           u"  END\r\n"
           u"  code = COALESCE(code, '');\r\n"
           u"END\r\n";
    // clang-format on
}
