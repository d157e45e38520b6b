/*
 * Writes a result file through a new hidden file beside the target: the encoded text, with a UTF-8
 * mark when the code page is UTF-8, is written, flushed, closed and moved over the target.
 * TemporaryFile deletes its file in the destructor unless move_to succeeded, so a thrown failure
 * leaves the target as it was. Each failing call's error code becomes a ResultFileError, flagged
 * as a full disk for the two disk-full codes.
 */
#include "util/result_file.h"

#include "util/ansi_codepage.h"
#include "util/error.h"
#include "util/windows_error.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace {

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

[[noreturn]] void throw_write_error(const std::filesystem::path& file, DWORD error)
{
    throw ResultFileError(file.u16string(), windows_error_text(error),
                          error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL);
}

// A file of our own making beside the target, removed again unless it is
// moved over the target in time.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
    {
        static std::atomic<unsigned> counter{0};
        const auto directory = target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Names look like ".result.txt.1234.0.tmp" for target result.txt in process 1234; the
            // static counter separates names within one process.
            path_ = directory / (L"." + target.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) +
                                 L"." + std::to_wstring(counter++) + L".tmp");
            // CREATE_NEW fails with ERROR_FILE_EXISTS on a taken name, which moves on to the next
            // counter for up to 100 tries; sharing mode 0 keeps others from opening the file
            // meanwhile.
            handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            if (GetLastError() != ERROR_FILE_EXISTS) break;
        }
        // The code is read once here, before the path is cleared, so the exception reports the
        // failure of the last CreateFileW.
        const DWORD error = GetLastError();
        path_.clear();
        throw_write_error(target, error);
    }
    ~TemporaryFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Returns 0 or the error code of the failure.
    DWORD write_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // WriteFile takes a DWORD count, so large text goes in pieces of at most 1 GiB: 2.5
            // GiB takes three calls of 1, 1 and 0.5 GiB.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return GetLastError();
            bytes.remove_prefix(written);
        }
        return 0;
    }

    // Makes the content durable and closes the file; 0 or an error code.
    DWORD finish()
    {
        const DWORD flush_error = FlushFileBuffers(handle_) ? 0 : GetLastError();
        const DWORD close_error = CloseHandle(handle_) ? 0 : GetLastError();
        handle_ = INVALID_HANDLE_VALUE;
        return flush_error ? flush_error : close_error;
    }

    // 0 or an error code; after success the file is the target's and is kept.
    DWORD move_to(const std::filesystem::path& target)
    {
        // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing result;
        // MOVEFILE_WRITE_THROUGH makes the call return only once the move is flushed to disk.
        if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return GetLastError();
        path_.clear();
        return 0;
    }

private:
    std::filesystem::path path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

void write_result_file(const std::filesystem::path& file, std::u16string_view text, const AnsiCodePage& code_page)
{
    std::string bytes = code_page.is_utf8() ? std::string(utf8_byte_order_mark) : std::string();
    bytes += code_page.encode(text);

    TemporaryFile temporary(file);
    if (const DWORD error = temporary.write_all(bytes)) throw_write_error(file, error);
    if (const DWORD error = temporary.finish()) throw_write_error(file, error);
    if (const DWORD error = temporary.move_to(file)) throw_write_error(file, error);
}
