// The two blocks a page's products are written by: what both promise, run
// on each, then what each adds (the slots' fixed capacity, the packed
// block's byte limits and its texts stored as the slots store them).
#include "db/merchandise_batch.h"
#include "db/packed_merchandise_batch.h"

#include <gtest/gtest.h>

#include "db/firebird/database_error.h"
#include "db/uDtmApi.h"
#include "support/failure_message.h"
#include "support/test_database.h"
#include "util/utf.h"

#include <cstdlib>

namespace {

using Texts = std::vector<std::u16string>;
using Rows = std::vector<Texts>;
using Row = MerchandiseBlock::Row;

std::u16string text_of(int value)
{
    return utf8_to_utf16(std::to_string(value));
}

// A product with its code and name, its other columns empty; dep_mer's
// value is the block's.
Row product(int code, std::u16string department, std::u16string name = {})
{
    Row row{.steps = MerchandiseBlock::Steps::department_and_merchandise,
            .department_name = std::move(department),
            .department_code = std::nullopt,
            .code = code,
            .values = {}};
    row.values[key_field] = text_of(code);
    row.values[name_field] = name.empty() ? u"Produto " + text_of(code) : std::move(name);
    row.values[department_field] = u"unused";
    return row;
}

// A fresh database, connected, and a block.
template <typename Block>
struct Connected {
    explicit Connected(const std::string& character_set = {}) : db(3, character_set)
    {
        dtmApi.pathBancoVardex = db.name();
        dtmApi.dtmConectVardex(true);
    }

    Rows rows(const char16_t* select)
    {
        dtmApi.dtmApiCommit();
        return read_rows(db.file.string(), select);
    }
    Rows merchandise() { return rows(u"select cod_red, nom_mer, dep_mer from Mercadorias order by cod_red"); }
    Rows departments() { return rows(u"select cod_dep, nom_dep, tipo_item, com_dep from Departamentos order by 1"); }

    TestDatabase db;
    TdtmApi dtmApi;
    Block batch{dtmApi};
};

template <typename Block>
class EveryBlock : public testing::Test { };
using Blocks = testing::Types<MerchandiseBatch, PackedMerchandiseBatch>;
TYPED_TEST_SUITE(EveryBlock, Blocks);

// A product whose own data failed writes its department alone; a row given
// its department's code spares the lookup and is told nothing back.
TYPED_TEST(EveryBlock, DepartmentOnlyRowsAndKnownCodes)
{
    Connected<TypeParam> c;
    c.dtmApi.INSERTFILE(u"Departamentos",
                        {u"cod_dep", u"4", u"nom_dep", u"BEBIDAS", u"tipo_item", u"1", u"com_dep", u"1"});
    auto only_department = product(1, u"NOVO");
    only_department.steps = MerchandiseBlock::Steps::department;
    auto known = product(2, u"IGNORADO");
    known.department_code = u"7";

    const auto written = c.batch.write({only_department, known, product(3, u"NOVO"), product(4, u"BEBIDAS")});
    EXPECT_EQ(3, written.inserted);
    EXPECT_EQ(0, written.updated);
    EXPECT_EQ(1, written.departments_created);
    EXPECT_EQ((Texts{u"5", u"5", u"4"}), written.department_codes);
    EXPECT_EQ((Rows{{u"2", u"Produto 2", u"7"}, {u"3", u"Produto 3", u"5"}, {u"4", u"Produto 4", u"4"}}),
              c.merchandise());
    EXPECT_EQ((Rows{{u"4", u"BEBIDAS", u"1", u"1"}, {u"5", u"NOVO", u"99", u"0"}}), c.departments());
}

// A block writes all its rows or none: the department created for the rows
// before the refused one goes too. The block is empty afterwards, and
// writes the next rows.
TYPED_TEST(EveryBlock, RefusedBlockWritesNothing)
{
    Connected<TypeParam> c;
    auto too_long = product(2, u"NOVO", std::u16string(51, u'n'));
    EXPECT_THROW(c.batch.write({product(1, u"NOVO"), too_long}), DatabaseError);
    EXPECT_TRUE(c.batch.empty());
    EXPECT_TRUE(c.merchandise().empty());
    EXPECT_TRUE(c.departments().empty());

    EXPECT_EQ(1, c.batch.write({product(1, u"NOVO")}).inserted);
    EXPECT_EQ((Rows{{u"1", u"Produto 1", u"1"}}), c.merchandise());
}

// One row, one short of a full block and a full block: every row is
// written, the even codes updated because they exist already, the three
// departments created once each, in order, and each row told its code.
TEST(MerchandiseBatch, WritesEveryRowOfABlockUpToItsCapacity)
{
    for (const int count : {1, 49, MerchandiseBatch::capacity}) {
        SCOPED_TRACE(count);
        Connected<MerchandiseBatch> c;
        std::vector<Row> block;
        Texts expected_codes;
        for (int code = 1; code <= count; ++code) {
            if (code % 2 == 0) c.dtmApi.INSERTFILE(u"Mercadorias", {u"cod_red", text_of(code), u"nom_mer", u"Antigo"});
            block.push_back(product(code, u"D" + text_of(code % 3)));
            expected_codes.push_back(text_of((code - 1) % 3 + 1));
        }
        const auto written = c.batch.write(block);
        EXPECT_EQ((count + 1) / 2, written.inserted);
        EXPECT_EQ(count / 2, written.updated);
        EXPECT_EQ(std::min(count, 3), written.departments_created);
        EXPECT_EQ(expected_codes, written.department_codes);
        const Rows stored = c.merchandise();
        ASSERT_EQ(static_cast<std::size_t>(count), stored.size());
        EXPECT_EQ((Texts{text_of(count), u"Produto " + text_of(count), expected_codes.back()}), stored.back());
        EXPECT_EQ((Texts{u"1", u"D1", u"99", u"0"}), c.departments().front());
    }
}

TEST(MerchandiseBatch, TakesNoMoreThanItsCapacity)
{
    Connected<MerchandiseBatch> c;
    const std::vector<Row> over_capacity(MerchandiseBatch::capacity + 1, product(9, u"X"));
    EXPECT_EQ(u"qryLote: too many rows", failure_message([&] { c.batch.write(over_capacity); }));
    EXPECT_TRUE(c.merchandise().empty());
}

// A page of 500 in one block, ten times the slots' capacity: every row
// written, the even codes updated, the three departments created once
// each and every row told its code, a name repeated in the block too.
TEST(PackedMerchandiseBatch, WritesAPageInOneBlock)
{
    Connected<PackedMerchandiseBatch> c;
    const int count = 500;
    Texts expected_codes;
    for (int code = 2; code <= count; code += 2)
        c.dtmApi.INSERTFILE(u"Mercadorias", {u"cod_red", text_of(code), u"nom_mer", u"Antigo"});
    for (int code = 1; code <= count; ++code) {
        ASSERT_TRUE(c.batch.add(product(code, u"D" + text_of(code % 3)))) << code;
        expected_codes.push_back(text_of((code - 1) % 3 + 1));
    }
    const auto written = c.batch.write();
    EXPECT_EQ(count / 2, written.inserted);
    EXPECT_EQ(count / 2, written.updated);
    EXPECT_EQ(3, written.departments_created);
    EXPECT_EQ(expected_codes, written.department_codes);
    const Rows stored = c.merchandise();
    ASSERT_EQ(static_cast<std::size_t>(count), stored.size());
    EXPECT_EQ((Texts{u"500", u"Produto 500", expected_codes.back()}), stored.back());
    EXPECT_EQ((Texts{u"1", u"D1", u"99", u"0"}), c.departments().front());
    EXPECT_TRUE(c.batch.empty());
}

// Rows are added until the packed bytes are full, across the boundary
// between the two markers; the row refused leaves the block as it was, and
// the block written holds every row it took. A row longer than the
// statement reads one is never taken, nor a text with a NUL.
TEST(PackedMerchandiseBatch, TakesRowsUntilItsBytesAreFull)
{
    Connected<PackedMerchandiseBatch> c;
    const std::u16string name(45, u'x');
    int added = 0;
    while (c.batch.add(product(added + 1, u"D", name))) ++added;
    // Each row packs its two kind bytes, "D", its code twice, the name and
    // eleven empty values, each value ended by a NUL: 65 to 71 bytes here.
    EXPECT_GT(static_cast<std::size_t>(added), PackedMerchandiseBatch::part_bytes / 65);
    EXPECT_LE(static_cast<std::size_t>(added), PackedMerchandiseBatch::parts * PackedMerchandiseBatch::part_bytes / 65);
    EXPECT_EQ(added, c.batch.write().inserted);
    EXPECT_EQ(static_cast<std::size_t>(added), c.merchandise().size());

    auto huge = product(1, u"D");
    huge.values[name_field] = std::u16string(PackedMerchandiseBatch::longest_row_bytes, u'h');
    EXPECT_FALSE(c.batch.add(huge));
    EXPECT_TRUE(c.batch.empty());
    auto with_nul = product(1, u"D", u"a\0b");
    with_nul.values[name_field] = std::u16string(u"a\0b", 3);
    EXPECT_EQ(u"qryLoteEmpacotado: a text with a NUL cannot be packed",
              failure_message([&] { c.batch.add(with_nul); }));
}

// The code page a database without a character set is written in, for
// the life of the object.
struct CodePageChosen {
    explicit CodePageChosen(const char* name) { setenv("IMPORTADOR_DATABASE_CODEPAGE", name, 1); }
    ~CodePageChosen() { unsetenv("IMPORTADOR_DATABASE_CODEPAGE"); }
};

struct CharacterSetCase {
    const char* name;
    std::string character_set;  // declared; empty: none
    const char* code_page;  // IMPORTADOR_DATABASE_CODEPAGE
};

// Texts at the edges of the packing (empty, multi-byte, cut to a column's
// length as the database counts it, blanks at the end) store the very
// bytes the block of slots stores, in each kind of database.
TEST(PackedMerchandiseBatch, StoresWhatTheSlotsStore)
{
    const CharacterSetCase cases[] = {
        {"none in UTF-8", "", "UTF-8"},
        {"none in Windows-1252", "", "WINDOWS-1252"},
        {"UTF8 declared", "UTF8", "UTF-8"},
        {"WIN1252 declared", "WIN1252", "UTF-8"},
    };
    const char16_t* select = u"select * from Mercadorias order by cod_red";
    const ReadAs raw{.lc_ctype = {}, .code_page = AnsiCodePage::named("ISO-8859-1")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodePageChosen code_page(c.code_page);
        Connected<PackedMerchandiseBatch> packed(c.character_set);
        Connected<MerchandiseBatch> slots(c.character_set);
        const auto fit = [&](std::u16string_view text, std::size_t limit) {
            return packed.dtmApi.fit_to_column(text, limit);
        };
        std::vector<Row> rows = {product(1, u"AÇOUGUE 😀", u"Pão 😀 Doce € ñ"), product(2, u"", u""),
                                 product(3, u"D", fit(std::u16string(60, u'ç'), 50)), product(4, u"D ", u"Café  ")};
        rows[1].values[3] = u"   ";
        rows[2].values[6] = fit(u"ÇÇÇÇÇÇ", 5);
        const auto by_packing = packed.batch.write(rows);
        const auto by_slots = slots.batch.write(rows);
        EXPECT_EQ(by_slots.department_codes, by_packing.department_codes);
        packed.dtmApi.dtmApiCommit();
        slots.dtmApi.dtmApiCommit();
        const Rows stored = read_rows(packed.db.file.string(), select, raw);
        EXPECT_EQ(rows.size(), stored.size());
        EXPECT_EQ(read_rows(slots.db.file.string(), select, raw), stored);
        EXPECT_EQ(read_rows(slots.db.file.string(), u"select * from Departamentos", raw),
                  read_rows(packed.db.file.string(), u"select * from Departamentos", raw));
    }
}

}  // namespace
