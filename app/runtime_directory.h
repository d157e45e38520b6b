#pragma once

#include <filesystem>
#include <optional>

// Qt wants a private runtime directory and warns on every start without
// one, as when the importer is started outside a desktop session. Where
// XDG_RUNTIME_DIR is unset, one is made for the process (mode 0700, in the
// temporary directory) and removed when this goes; set before QApplication.
class PrivateRuntimeDirectory {
public:
    PrivateRuntimeDirectory();
    ~PrivateRuntimeDirectory();
    PrivateRuntimeDirectory(const PrivateRuntimeDirectory&) = delete;
    PrivateRuntimeDirectory& operator=(const PrivateRuntimeDirectory&) = delete;

private:
    std::optional<std::filesystem::path> made_;
};
