#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sync/import_counts.h"

// What the operator is told about a run besides its outcome: standard error
// (what a terminal shows) and the log beside the executable (what remains
// when the back-office application started the importer). Writing either
// never fails the run.
//
// Each line goes to the log as it happens, in one write of its own, so that
// a run killed midway leaves the lines it got to: the run that writes them
// holds the installation, and no other process writes there meanwhile.
// Lines may come from the run's threads at once.
class RunReport {
public:
    // A log past `rotate_at` bytes becomes <log>.1 first, replacing an
    // older one.
    static constexpr std::uintmax_t rotate_at = std::uintmax_t{1} << 20;

    RunReport() = default;  // standard error only
    explicit RunReport(std::filesystem::path log_file);
    RunReport(RunReport&& other) noexcept;
    RunReport& operator=(RunReport&& other) noexcept;
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Standard error and the log.
    void report(const std::u16string& text) noexcept;
    // The log only.
    void log(const std::u16string& text) noexcept;

private:
    void append(std::string lines);
    void rotate_and_mark_start(std::string& lines);

    std::optional<std::filesystem::path> log_file_;
    bool log_started_ = false;  // rotated when due, and marked at its start
    bool failure_told_ = false;
    std::mutex mutex_;  // each object's own: a move happens before the threads
};

// The text as one or more of the log's lines, UTF-8: each line break inside
// it (CR LF, LF or CR) and its end as `line_end`.
std::string log_lines(std::u16string_view text, std::string_view line_end);

// "Resumo: 12 páginas, 6.000 produtos inseridos, 0 atualizados, 1 ignorado,
// ..., em 4,2 s": numbers grouped as the window shows them.
std::u16string summary_text(const ImportCounts& counts, std::chrono::steady_clock::duration elapsed);

// The local date and time now as "YYYY-MM-DD HH:MM:SS".
std::u16string local_time_text();
