/*
 * Tests the reader of the request file, an INI-style text file. Each case writes its bytes to a
 * temporary file and then looks up one section and key with read_profile_string, gathers a whole
 * RunRequest with read_run_request, or decodes raw bytes with decode_request_text. Each result
 * goes through utf8 before it is compared, so the expectations can be written as ordinary narrow
 * literals.
 */
#include "util/request_file.h"

#include "util/ansi_codepage.h"
#include "util/utf.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every result is compared as UTF-8, so a mismatch shows as text beside narrow literals such as
// the expected values below.
std::string utf8(std::u16string_view text)
{
    return utf16_to_utf8(text);
}

// Writes the mark FF FE, then each code unit with its low byte first. For example, u'A' (0x0041)
// gives 0x41 followed by 0x00.
std::string utf16le_with_bom(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// The cases cover these rules. Section and key names match without regard to case. Blanks around
// the key, the equals sign and the value are trimmed. One surrounding pair of matching quotes is
// removed, but an unmatched or lone quote stays. Later equals signs belong to the value. Lines
// starting with a semicolon are skipped. The first of two equal keys wins. Only the requested
// section counts. A key must match whole, so "k" does not find "key". Anything not found gives
// empty text.
TEST(ReadProfileString, FindsValuesTheWayTheCallerWritesThem)
{
    struct {
        const char* content;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"[CONF]\r\ntoken_quintara=abc\r\n", "CONF", "token_quintara", "abc"},
        {"[conf]\r\nTOKEN_QUINTARA=abc\r\n", "CONF", "token_quintara", "abc"},
        {"[CONF]\nk=abc", "conf", "K", "abc"},
        {"[CONF]\nk =  \t\"  v x \" \t\n", "CONF", "k", "  v x "},
        {"[CONF]\nk='v'\n", "CONF", "k", "v"},
        {"[CONF]\nk=\"v'\n", "CONF", "k", "\"v'"},
        {"[CONF]\nk=\"\n", "CONF", "k", "\""},
        {"[CONF]\nk=\"\"\"\n", "CONF", "k", "\""},
        {"[CONF]\nk=a=b\n", "CONF", "k", "a=b"},
        {"[CONF]\nk=\n", "CONF", "k", ""},
        {"[CONF]\n;k=comment\nk=value\n", "CONF", "k", "value"},
        {"[CONF]\nk=first\nk=second\n", "CONF", "k", "first"},
        {"[OTHER]\nk=other\n[CONF]\nk=conf\n[MORE]\nk=more\n", "CONF", "k", "conf"},
        {"[OTHER]\nk=other\n", "CONF", "k", ""},
        {"[CONF]\nkey=x\n", "CONF", "k", ""},
        {"k=outside\n[CONF]\n", "CONF", "k", ""},
        {"  [ CONF ]  \r\n  k = v  \r\n", "CONF", "k", "v"},
        {"", "CONF", "k", ""},
    };
    // A single directory serves all cases, and every case rewrites the same file name before
    // reading it.
    const TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir / "ConfigImporta.ini";
        write_file_bytes(file, c.content);
        // The file content is streamed after a failure so that the failing case can be identified.
        EXPECT_EQ(c.expected, utf8(read_profile_string(file, utf8_to_utf16(c.section), utf8_to_utf16(c.key))))
            << c.content;
    }
}

TEST(ReadProfileString, CutsLongValuesTo2047Characters)
{
    const TempDir dir;
    const std::string long_value(3000, 'x');
    const auto file = dir / "ConfigImporta.ini";
    // The value is quoted and is 3000 characters long. Only the first 2047 come back.
    write_file_bytes(file, "[CONF]\ntoken_quintara=\"" + long_value + "\"\n");
    EXPECT_EQ(long_value.substr(0, 2047), utf8(read_profile_string(file, u"CONF", u"token_quintara")));
}

TEST(ReadProfileString, MissingFileGivesEmptyText)
{
    const TempDir dir;
    // A missing file gives empty text instead of an exception.
    EXPECT_EQ(u"", read_profile_string(dir.path() / "ConfigImporta.ini", u"CONF", u"k"));
    EXPECT_EQ(u"", read_profile_string(dir.path(), u"CONF", u"k"));  // a directory of that name
}

TEST(ReadProfileString, ReadsEachEncodingTheCallerMayWrite)
{
    // The ç (U+00E7) is the only non-ASCII character, so a wrong decoding of any of the three
    // encodings changes the result.
    const std::u16string text = u"[CONF]\r\npathBancoDados=C:\\Dados\\Pa\u00E7oca.fdb\r\n";
    struct {
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"UTF-16LE with BOM", utf16le_with_bom(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf16_to_utf8(text)},
        {"ANSI code page", AnsiCodePage::system().encode(text)},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir / "ConfigImporta.ini";
        write_file_bytes(file, c.bytes);
        // The expected value is the same path in UTF-8, with ç as C3 A7.
        EXPECT_EQ("C:\\Dados\\Pa\xC3\xA7oca.fdb", utf8(read_profile_string(file, u"CONF", u"pathBancoDados")))
            << c.encoding;
    }
}

// A misspelt name is named, with the names that were read, instead of
// surfacing as some other failure later; the values stay as they were.
TEST(ReadRunRequest, NamesWhatTheFileLacksOrDoesNotKnow)
{
    // This content holds each of the three keys the run needs, in the [CONF] section.
    const std::string complete = "[CONF]\ntoken_quintara=abc\npathBancoDados=C:\\loja.fdb\nReg_por_trafego=500\n";
    const std::string misspelt =
        "[CONF]\r\npathBancoDado=C:\\loja.fdb\r\ntoken_quintara=abc\r\nReg_por_trafego=500\r\n";
    struct {
        std::string content;
        std::vector<std::string> warnings;
    } cases[] = {
        {complete, {}},
        {"[conf]\nTOKEN_QUINTARA=\n  pathbancodados = x\n;Reg=comentario\nreg_por_trafego=1\n", {}},
        {misspelt,
         {"ConfigImporta.ini: falta a chave pathBancoDados (chaves lidas: pathBancoDado, token_quintara, "
          "Reg_por_trafego)",
          "ConfigImporta.ini: chave desconhecida pathBancoDado"}},
        {"[CONF]\ntoken_quintara=abc\npathBancoDados=x\nReg_por_trafeg=500\nReg_por_trafeg=600\n",
         {"ConfigImporta.ini: falta a chave Reg_por_trafego (chaves lidas: token_quintara, pathBancoDados, "
          "Reg_por_trafeg)",
          "ConfigImporta.ini: chave desconhecida Reg_por_trafeg"}},
        {complete + "extra = 1\n[OUTRA]\nsolta=2\n", {"ConfigImporta.ini: chave desconhecida extra"}},
        {"[CONF]\ntoken_quintara=abc\n[OUTRA]\npathBancoDados=x\n[conf]\nReg_por_trafego=500\n",
         {"ConfigImporta.ini: falta a chave pathBancoDados (chaves lidas: token_quintara, Reg_por_trafego)"}},
        {"[CONFIG]\ntoken_quintara=abc\n[Outra]\n",
         {"ConfigImporta.ini: falta a seção [CONF] (seções lidas: CONFIG, Outra)"}},
        {"token_quintara=abc\n", {"ConfigImporta.ini: falta a seção [CONF] (seções lidas: nenhuma)"}},
        {"[CONF]\n",
         {"ConfigImporta.ini: falta a chave token_quintara (chaves lidas: nenhuma)",
          "ConfigImporta.ini: falta a chave pathBancoDados (chaves lidas: nenhuma)",
          "ConfigImporta.ini: falta a chave Reg_por_trafego (chaves lidas: nenhuma)"}},
    };
    const TempDir dir;
    const auto file = dir / "ConfigImporta.ini";
    // These cases show the following. Warnings for missing keys come first and list the keys read
    // in file order. Unknown keys follow, each named once even when repeated. Keys in other
    // sections are neither read nor warned about, but a second [conf] section is read. An empty
    // value still counts as present. When no keys or sections were read, "nenhuma" takes the place
    // of the list.
    for (const auto& c : cases) {
        write_file_bytes(file, c.content);
        std::vector<std::string> warnings;
        for (const auto& warning : read_run_request(file).warnings) warnings.push_back(utf8(warning));
        EXPECT_EQ(c.warnings, warnings) << c.content;
    }

    // The misspelt file still yields the values it spelt right. Only the database stays empty.
    write_file_bytes(file, misspelt);
    const RunRequest request = read_run_request(file);
    EXPECT_EQ(u"abc", request.token);
    EXPECT_EQ(u"", request.database);
    EXPECT_EQ(u"500", request.page_size);
    // A file that does not exist gives no warnings.
    EXPECT_TRUE(read_run_request(dir / "absent.ini").warnings.empty());
}

// Without a byte-order mark the bytes decide; the shop's code page here is
// Windows-1252, as on the back-office machines.
TEST(DecodeRequestText, TellsUtf8FromTheCodePageWithoutAMark)
{
    const std::u16string lojao = u"C:\\Loj\u00E3o\\loja.fdb";
    struct {
        const char* file;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"ASCII", "C:\\Loja\\loja.fdb", u"C:\\Loja\\loja.fdb"},
        {"ANSI with accents", "C:\\Loj\xE3o\\loja.fdb", lojao},
        {"UTF-8 without BOM (Notepad)", "C:\\Loj\xC3\xA3o\\loja.fdb", lojao},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" "C:\\Loj\xC3\xA3o\\loja.fdb", lojao},
        {"UTF-16LE with BOM", utf16le_with_bom(lojao), lojao},
        // "\u00C3\u00A3" in Windows-1252 is exactly what UTF-8 "\u00E3" looks
        // like when misread: an accented capital followed by a symbol byte.
        // A shop's path or token does not hold that pair, so reading such
        // bytes as UTF-8 costs nothing real.
        {"ANSI bytes that form UTF-8", "Loj\xC3\xA3o", u"Loj\u00E3o"},
        {"UTF-8 with one ANSI byte", "Loj\xC3\xA3o \xE7", u"Loj\u00C3\u00A3o \u00E7"},
        {"a truncated sequence", "Loj\xC3", u"Loj\u00C3"},
    };
    // The code page is fixed to Windows-1252 here rather than taken from the system, so the cases
    // do not depend on the locale. The last two cases show that any byte which breaks UTF-8, even
    // a truncated sequence, sends the whole text through the code page byte by byte.
    const auto code_page = AnsiCodePage::windows1252();
    for (const auto& c : cases)
        EXPECT_EQ(utf8(c.text), utf8(decode_request_text(c.bytes, code_page))) << c.file;
}

// Under a C or POSIX locale the ANSI code page is Windows-1252, as on the
// back-office machines; there a single byte E7 is a c-cedilla.
TEST(ReadProfileString, ReadsWindows1252BytesUnderTheCLocale)
{
    // When the system code page is UTF-8, a lone E7 byte is not a character of it, so the case
    // cannot hold.
    if (AnsiCodePage::system().is_utf8()) GTEST_SKIP() << "locale codeset is UTF-8";
    const TempDir dir;
    const auto file = dir / "ConfigImporta.ini";
    write_file_bytes(file, "[CONF]\npathBancoDados=Pa\xE7oca\n");
    EXPECT_EQ(u"Pa\u00E7oca", read_profile_string(file, u"CONF", u"pathBancoDados"));
}

}  // namespace
