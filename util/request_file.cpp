/*
 * Turns a request file's bytes into UTF-16 text and looks values up in it the way an INI profile
 * reader would. decode_request_text picks the encoding, for_each_line and section_name split the
 * text, and find_value returns the first matching key inside a matching section, ignoring ASCII
 * case. read_run_request decodes once, reads its three [CONF] keys through profile_value, and
 * collects warnings from names_in, which walks the same lines but gathers every section and key
 * name. A missing file, or one that is not a regular file, yields empty values and no warnings.
 */
#include "util/request_file.h"

#include "util/ansi_codepage.h"
#include "util/ascii_text.h"
#include "util/utf.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// The reading buffer of the back-office profile reader holds 2048
// characters including the terminator.
constexpr std::size_t max_value_length = 2047;

constexpr std::u16string_view request_section = u"CONF";
constexpr std::u16string_view token_key = u"token_quintara";
constexpr std::u16string_view database_key = u"pathBancoDados";
constexpr std::u16string_view page_size_key = u"Reg_por_trafego";
constexpr std::array<std::u16string_view, 3> request_keys = {token_key, database_key, page_size_key};

// A directory or an absent path gives nullopt, so callers handle it like an unreadable file and
// return empty values.
std::optional<std::string> read_all_bytes(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each pair of bytes is one unit, low byte first: bytes 0x41 0x00 give u'A'; an odd last byte is
// dropped.
std::u16string decode_utf16le(std::string_view bytes)
{
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

bool has_multibyte_character(std::string_view bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

// Only a matching pair is removed: a value in double quotes loses both, while one opening with a
// double quote and closing with a single one, or a lone quote character, stays as it is.
std::u16string_view without_enclosing_quotes(std::u16string_view value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Calls on_line for each line without its CR LF or LF; stops when it says so.
template <typename OnLine> void for_each_line(std::u16string_view text, OnLine on_line)
{
    // Empty text never calls on_line, and a final LF adds no empty last line, because the text is
    // then empty and the loop ends.
    while (!text.empty()) {
        const auto end = text.find(u'\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (!on_line(line)) return;
        if (end == std::u16string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// A "[name]" line gives the name; any other line gives nothing.
std::optional<std::u16string_view> section_name(std::u16string_view line)
{
    // The caller trims the line first. Text after the closing bracket is ignored ("[CONF] ; x"
    // gives CONF), and an opening bracket with no closing one leaves the line an ordinary one.
    if (line.empty() || line.front() != u'[') return std::nullopt;
    const auto close = line.find(u']');
    if (close == std::u16string_view::npos) return std::nullopt;
    return trim_blanks(line.substr(1, close - 1));
}

std::optional<std::u16string> find_value(std::u16string_view text, std::u16string_view section, std::u16string_view key)
{
    std::optional<std::u16string> found;
    bool in_section = false;
    for_each_line(text, [&](std::u16string_view raw_line) {
        const auto line = trim_blanks(raw_line);
        if (const auto name = section_name(line)) {
            // Each header switches the state, so a [CONF] repeated later in the file is searched
            // again, while any other header ends the current one.
            in_section = equal_ignoring_ascii_case(*name, section);
            return true;
        }
        // Lines starting with a semicolon are comments, and a line without an equals sign is
        // skipped rather than treated as an error.
        if (!in_section || line.empty() || line.front() == u';') return true;
        const auto equals = line.find(u'=');
        if (equals == std::u16string_view::npos) return true;
        if (!equal_ignoring_ascii_case(trim_blanks(line.substr(0, equals)), key)) return true;
        // Only the first equals sign splits, so "k = a=b" gives a=b; blanks are trimmed before the
        // quotes are removed.
        found = std::u16string(without_enclosing_quotes(trim_blanks(line.substr(equals + 1))));
        return false;  // the first of duplicate keys wins
    });
    return found;
}

std::u16string profile_value(std::u16string_view text, std::u16string_view section, std::u16string_view key)
{
    // The cut counts UTF-16 units, so a value of 3000 units keeps its first 2047.
    auto value = find_value(text, trim_blanks(section), trim_blanks(key)).value_or(u"");
    if (value.size() > max_value_length) value.resize(max_value_length);
    return value;
}

bool holds_name(const std::vector<std::u16string>& names, std::u16string_view name)
{
    return std::any_of(names.begin(), names.end(),
                       [name](const std::u16string& held) { return equal_ignoring_ascii_case(held, name); });
}

void add_once(std::vector<std::u16string>& names, std::u16string_view name)
{
    if (!holds_name(names, name)) names.emplace_back(name);
}

std::u16string names_text(const std::vector<std::u16string>& names)
{
    // Two names give "a, b"; an empty list gives the word the warnings use for none.
    if (names.empty()) return u"nenhuma";
    std::u16string text = names.front();
    for (auto name = names.begin() + 1; name != names.end(); ++name) text += u", " + *name;
    return text;
}

// The names the reader sees, in their order, each once: every section's,
// and the keys of one section (none when it is missing).
struct FileNames {
    std::vector<std::u16string> sections;
    // Empty only when the section header was never seen; an empty vector means the section exists
    // but holds no keys, and the warnings tell these apart.
    std::optional<std::vector<std::u16string>> keys;
};

FileNames names_in(std::u16string_view text, std::u16string_view section)
{
    FileNames names;
    bool in_section = false;
    for_each_line(text, [&](std::u16string_view raw_line) {
        const auto line = trim_blanks(raw_line);
        if (const auto name = section_name(line)) {
            add_once(names.sections, *name);
            in_section = equal_ignoring_ascii_case(*name, section);
            if (in_section && !names.keys) names.keys.emplace();
            return true;
        }
        if (!in_section || line.empty() || line.front() == u';') return true;
        const auto equals = line.find(u'=');
        if (equals == std::u16string_view::npos) return true;
        const auto key = trim_blanks(line.substr(0, equals));
        if (!key.empty()) add_once(*names.keys, key);
        return true;
    });
    return names;
}

std::vector<std::u16string> request_warnings(std::u16string_view text, const std::u16string& file_name)
{
    const FileNames names = names_in(text, request_section);
    const std::u16string prefix = file_name + u": ";
    // Without the section there is a single warning naming the sections found, and no key is
    // checked.
    if (!names.keys)
        return {prefix + u"falta a seção [" + std::u16string(request_section) + u"] (seções lidas: " +
                names_text(names.sections) + u")"};
    std::vector<std::u16string> warnings;
    // Missing keys come first, in the fixed order of request_keys, then unknown keys in file
    // order: a [CONF] with token_quintara, Reg_por_trafego and pagina gives one warning for
    // pathBancoDados and one for pagina.
    for (const auto key : request_keys)
        if (!holds_name(*names.keys, key))
            warnings.push_back(prefix + u"falta a chave " + std::u16string(key) + u" (chaves lidas: " +
                               names_text(*names.keys) + u")");
    for (const auto& key : *names.keys)
        if (std::none_of(request_keys.begin(), request_keys.end(),
                         [&key](std::u16string_view known) { return equal_ignoring_ascii_case(key, known); }))
            warnings.push_back(prefix + u"chave desconhecida " + key);
    return warnings;
}

}  // namespace

std::u16string decode_request_text(std::string_view bytes, const AnsiCodePage& code_page)
{
    // Each mark is stripped before decoding, so it never shows up as a character at the start of
    // the first name.
    if (bytes.starts_with("\xFF\xFE")) return decode_utf16le(bytes.substr(2));
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8_to_utf16(bytes.substr(3));
    // Accented text in a single-byte code page almost never forms valid
    // multi-byte UTF-8, so the guess is safe for the names a shop writes.
    if (has_multibyte_character(bytes) && is_well_formed_utf8(bytes)) return utf8_to_utf16(bytes);
    // Bytes that are pure ASCII, or that are not valid UTF-8, are decoded here.
    return code_page.decode(bytes);
}

std::u16string read_profile_string(const std::filesystem::path& file, std::u16string_view section,
                                   std::u16string_view key)
{
    const auto bytes = read_all_bytes(file);
    if (!bytes) return {};
    return profile_value(decode_request_text(*bytes, AnsiCodePage::system()), section, key);
}

RunRequest read_run_request(const std::filesystem::path& file)
{
    const auto bytes = read_all_bytes(file);
    if (!bytes) return {};
    const std::u16string text = decode_request_text(*bytes, AnsiCodePage::system());
    return {.token = profile_value(text, request_section, token_key),
            .database = profile_value(text, request_section, database_key),
            .page_size = profile_value(text, request_section, page_size_key),
            .warnings = request_warnings(text, file.filename().u16string())};
}
