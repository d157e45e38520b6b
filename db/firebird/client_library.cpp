/*
 * Loads the database client library by file name and resolves its entry points into one IscApi
 * table, which the returned ClientLibrary owns together with the loaded library. On Windows, a
 * failed load of the default name falls back to a second name. The library's word size is then
 * checked against the program's own. A missing required entry point throws an Error carrying the
 * platform's code and text, while two optional entry points are left null for callers to test.
 */
#include "db/firebird/client_library.h"

#include "db/firebird/isc_api.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/utf.h"

namespace {

std::u16string library_not_found(const std::string& file_name)
{
    // Names the file that was asked for, then adds the fixed ending.
    return u"InterBase library " + utf8_to_utf16(file_name) + std::u16string(ClientLibrary::not_found_ending);
}

// Bits in a pointer: 64 in a 64-bit build and 32 in a 32-bit one. This is compared with the bits
// the loader reports for a library of the other size.
constexpr int own_word_size_bits = sizeof(void*) * 8;

#ifdef _WIN32
// The package holds a build for each word size.
std::u16string importer_that_fits(int library_bits)
{
    // Points at the build whose word size matches the library found, so a 32-bit library gets the
    // x86 importer.
    return library_bits == 32 ? u"use x86\\importador.exe, o importador de 32 bits"
                              : u"use x64\\importador.exe, o importador de 64 bits";
}
#else
std::u16string importer_that_fits(int)
{
    // Outside Windows the hint asks for a library of this program's own word size instead.
    return u"instale a biblioteca de " + integer_to_text(own_word_size_bits) + u" bits";
}
#endif

std::u16string library_of_other_word_size(const std::string& file_name, int library_bits)
{
    // For a 32-bit library under a 64-bit importer, the text gives 32 for the library, 64 for the
    // importer, then the hint.
    return u"A biblioteca " + utf8_to_utf16(file_name) + u" encontrada é de " + integer_to_text(library_bits) +
           u" bits, e este importador é de " + integer_to_text(own_word_size_bits) + u" bits: " +
           importer_that_fits(library_bits);
}

std::u16string system_error(const SharedLibrary::Lookup& lookup)
{
    // Starts with the fixed opening, then gives the platform's code and, on the next line, its
    // text.
    return std::u16string(ClientLibrary::missing_entry_opening) + integer_to_text(lookup.error_code) + u".\r\n" +
           utf8_to_utf16(lookup.error_text);
}

template <typename Function> void resolve(const SharedLibrary& library, Function& entry, const char* name)
{
    auto lookup = library.find(name);
    // A missing required entry point stops the load, so these members are never left null.
    if (!lookup.address) throw Error(system_error(lookup));
    entry = reinterpret_cast<Function>(lookup.address);
}

template <typename Function> void resolve_optional(const SharedLibrary& library, Function& entry, const char* name)
{
    // No check: an absent entry leaves the member null, and rollback_retaining tests for that
    // before its call.
    entry = reinterpret_cast<Function>(library.find(name).address);
}

void resolve_all(const SharedLibrary& library, IscApi& api)
{
// Stringizing the member name keeps each looked-up name equal to the table field it fills.
#define REQUIRED(name) resolve(library, api.name, #name)
    REQUIRED(isc_attach_database);
    REQUIRED(isc_database_info);
    REQUIRED(isc_vax_integer);
    REQUIRED(isc_portable_integer);
    REQUIRED(isc_detach_database);
    REQUIRED(isc_start_multiple);
    REQUIRED(isc_commit_retaining);
    REQUIRED(isc_commit_transaction);
    REQUIRED(isc_rollback_transaction);
    REQUIRED(isc_dsql_alloc_statement2);
    REQUIRED(isc_dsql_prepare);
    REQUIRED(isc_dsql_sql_info);
    REQUIRED(isc_dsql_describe_bind);
    REQUIRED(isc_dsql_describe);
    REQUIRED(isc_dsql_execute2);
    REQUIRED(isc_dsql_fetch);
    REQUIRED(isc_dsql_free_statement);
    REQUIRED(isc_sqlcode);
    REQUIRED(fb_interpret);
#undef REQUIRED
    // A null here is not an error.
    resolve_optional(library, api.isc_rollback_retaining, "isc_rollback_retaining");
    resolve_optional(library, api.isc_dsql_execute_immediate, "isc_dsql_execute_immediate");
}

#ifdef _WIN32
// gds32.dll is the name the back office has always installed; current client
// installations ship only fbclient.dll.
constexpr const char* default_name = "gds32.dll";
constexpr const char* fallback_name = "fbclient.dll";
#else
// There is no second name to try here.
constexpr const char* default_name = "libfbclient.so.2";
constexpr const char* fallback_name = nullptr;
#endif

}  // namespace

const char* ClientLibrary::default_file_name()
{
    return default_name;
}

std::u16string ClientLibrary::file_names_text()
{
    std::u16string names = utf8_to_utf16(default_name);
#ifdef _WIN32
    names += u" ou " + utf8_to_utf16(fallback_name);
#endif
    return names;
}

std::shared_ptr<const ClientLibrary> ClientLibrary::load(const std::string& file_name)
{
    auto library = SharedLibrary::open(file_name);
    std::string found_name = file_name;
    // The second name is tried only when the default name itself was asked for and failed; an
    // explicit file name gets no fallback.
    if (!library.loaded() && fallback_name && file_name == default_name) {
        // A library of the other word size under the first name is what
        // to report, unless the second name loads.
        auto fallback = SharedLibrary::open(fallback_name);
        // The fallback's result is kept if it loads, or if the first failure was not a word-size
        // mismatch; otherwise the first library's mismatch stays to be reported.
        if (fallback.loaded() || !library.other_word_size_bits()) {
            library = std::move(fallback);
            found_name = fallback_name;
        }
    }
    // A mismatch is reported before plain absence, so the operator is told which build fits.
    if (library.other_word_size_bits())
        throw Error(library_of_other_word_size(found_name, library.other_word_size_bits()));
    // Reports the name that was asked for, even when the fallback was also tried.
    if (!library.loaded()) throw Error(library_not_found(file_name));
    auto api = std::make_unique<IscApi>();
    resolve_all(library, *api);
    // The constructor is private, so the object is built with new rather than make_shared; the
    // library and its table are kept together in one object.
    return std::shared_ptr<const ClientLibrary>(new ClientLibrary(std::move(library), std::move(api)));
}

ClientLibrary::ClientLibrary(SharedLibrary library, std::unique_ptr<IscApi> api)
    : library_(std::move(library)), api_(std::move(api))
{
}

ClientLibrary::~ClientLibrary() = default;
