#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/firebird/shared_library.h"

struct IscApi;

// The database client library, loaded at run time and resolved into one
// function table. Loading fails with an Error naming the library, or with
// the platform's text naming the missing entry point.
class ClientLibrary {
public:
    // How the text for a library that cannot be found ends: the back office
    // reads it as it is.
    static constexpr std::u16string_view not_found_ending =
        u" not found in the path. Please install InterBase to use this functionality";
    // How the text for a library without an entry point it needs starts.
    static constexpr std::u16string_view missing_entry_opening = u"System Error.  Code: ";

    static const char* default_file_name();
    // The files looked for, as the operator is told of them.
    static std::u16string file_names_text();
    static std::shared_ptr<const ClientLibrary> load(const std::string& file_name = default_file_name());

    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;
    ~ClientLibrary();

    const IscApi& api() const { return *api_; }

private:
    ClientLibrary(SharedLibrary library, std::unique_ptr<IscApi> api);
    SharedLibrary library_;
    std::unique_ptr<IscApi> api_;
};
