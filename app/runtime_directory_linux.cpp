/*
 * Makes a private runtime directory only when XDG_RUNTIME_DIR is unset, records it in made_, and
 * removes it with its contents on destruction; any failure leaves the variable unset.
 */
#include "app/runtime_directory.h"

#include <cstdlib>
#include <string>
#include <system_error>

PrivateRuntimeDirectory::PrivateRuntimeDirectory()
{
    if (std::getenv("XDG_RUNTIME_DIR")) return;
    std::error_code failed;
    const auto temporary = std::filesystem::temp_directory_path(failed);
    if (failed) return;
    // mkdtemp makes it 0700, as Qt requires of it.
    std::string pattern = (temporary / "importador-runtime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;  // Qt only warns
    made_ = pattern;
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
}

PrivateRuntimeDirectory::~PrivateRuntimeDirectory()
{
    if (!made_) return;
    std::error_code ignored;
    // Errors are ignored, so that the destructor cannot throw.
    std::filesystem::remove_all(*made_, ignored);
}
