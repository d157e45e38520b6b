#pragma once

#include "util/error.h"

#include <filesystem>
#include <string>
#include <string_view>

class AnsiCodePage;

// How a failure to write a result file starts, followed by the quoted path:
// the back office reads the text as it is.
inline constexpr std::u16string_view cannot_write_file_opening = u"Cannot write file \"";

// A result file that could not be written: "Cannot write file "<file>": "
// and the system's text. A full disk is told apart, as it wants another
// remedy than a folder's permissions.
class ResultFileError : public Error {
public:
    ResultFileError(std::u16string file, std::u16string reason, bool disk_full)
        : Error(std::u16string(cannot_write_file_opening) + file + u"\": " + reason),
          file_(std::move(file)),
          disk_full_(disk_full)
    {
    }
    const std::u16string& file() const noexcept { return file_; }
    bool disk_full() const noexcept { return disk_full_; }

private:
    std::u16string file_;
    bool disk_full_;
};

// Replaces the file with exactly the text, in the code page (UTF-8 gets a
// byte-order mark). Written beside the target and renamed over it, so a
// reader never sees half a result. Throws ResultFileError on failure.
void write_result_file(const std::filesystem::path& file, std::u16string_view text, const AnsiCodePage& code_page);

// Removes what a killed run may have left of its temporary files beside
// the target (only names of write_result_file's own pattern). Call it only
// while no other writer of the target runs. Never fails.
void remove_stale_temporary_files(const std::filesystem::path& file);
