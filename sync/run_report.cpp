/*
 * Sends each report line to standard error and, when the object has a log path, appends it to that
 * log in one write, with the object's mutex serializing threads. The first append of an object
 * moves an oversized log aside and puts text_file_start in front of a log that is missing or
 * empty. A failed log write is told once, on standard error only, through a RunReport that has no
 * log. The run's summary line and the local time stamp are built here as well.
 */
#include "sync/run_report.h"

#include "sync/failure_hints.h"
#include "sync/run_texts.h"
#include "util/local_time.h"
#include "util/number_text.h"
#include "util/text_file_lines.h"
#include "util/utf.h"
#include "util/whole_append.h"

#include <cstdio>
#include <system_error>
#include <utility>

namespace {

std::u16string two_digits(int value)
{
    // Only values under 10 get a leading zero: 7 gives "07" and 12 gives "12".
    return std::u16string(value < 10 ? u"0" : u"") + integer_to_text(value);
}

}  // namespace

RunReport::RunReport(std::filesystem::path log_file) : log_file_(std::move(log_file)) { }

// The moved-from object is left with no log path, so its later calls reach standard error only.
// The mutex is not moved: each object keeps its own.
RunReport::RunReport(RunReport&& other) noexcept
    : log_file_(std::exchange(other.log_file_, std::nullopt)),
      log_started_(other.log_started_),
      failure_told_(other.failure_told_)
{
}

RunReport& RunReport::operator=(RunReport&& other) noexcept
{
    if (this != &other) {
        log_file_ = std::exchange(other.log_file_, std::nullopt);
        log_started_ = other.log_started_;
        failure_told_ = other.failure_told_;
    }
    return *this;
}

void RunReport::report(const std::u16string& text) noexcept
{
    // Anything the conversion or the write throws is swallowed, so the line still goes to the log
    // below and the noexcept holds.
    try {
        const auto line = utf16_to_utf8(text) + '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Standard error is only a report.
    }
    log(text);
}

void RunReport::log(const std::u16string& text) noexcept
{
    // A report built without a path, or moved from, has no log and stops here.
    if (!log_file_) return;
    try {
        append(log_lines(text, text_file_line_end));
    } catch (...) {
        // A log that cannot be written changes nothing of the run.
    }
}

void RunReport::append(std::string lines)
{
    const std::lock_guard lock(mutex_);
    // This runs under the lock, so threads writing their first lines at the same moment rotate the
    // log once, and the start mark comes before every line.
    if (!log_started_) rotate_and_mark_start(lines);
    // std::exchange returns the old flag, so only the first failed write reaches the message
    // below. The temporary RunReport has no log, so it cannot come back into this append or wait
    // on mutex_.
    if (append_whole(*log_file_, lines) || std::exchange(failure_told_, true)) return;
    RunReport().report(cannot_write_hint(log_file_->u16string()));
}

// Once, before the run's first line: a log too large goes aside, and a new
// one starts with the mark that tells an editor its encoding.
void RunReport::rotate_and_mark_start(std::string& lines)
{
    log_started_ = true;
    std::error_code ignored;
    // When the size cannot be read, for example because there is no log yet, nothing is rotated. A
    // failed rename is ignored as well.
    const auto size = std::filesystem::file_size(*log_file_, ignored);
    if (!ignored && size > rotate_at) {
        auto older = *log_file_;
        older += ".1";
        std::filesystem::rename(*log_file_, older, ignored);
    }
    std::error_code missing;
    // The size is read again after a possible rename. A moved or absent file gives an error, and
    // an empty one gives 0; in both cases the mark goes at byte 0, ahead of this first batch.
    const auto now = std::filesystem::file_size(*log_file_, missing);
    if (missing || now == 0) lines.insert(0, text_file_start);
}

std::string log_lines(std::u16string_view text, std::string_view line_end)
{
    // Widening byte by byte keeps the characters only because line_end is ASCII.
    const std::u16string end(line_end.begin(), line_end.end());  // ASCII
    // For example, log_lines(u"a\rb", "\n") gives "a\nb\n".
    return utf16_to_utf8(line_breaks_as(text, end) + end);
}

std::u16string summary_text(const ImportCounts& c, std::chrono::steady_clock::duration elapsed)
{
    return u"Resumo: " + counted_text(c.pages, u"página", u"páginas") + u", " +
           counted_text(c.inserted, u"produto inserido", u"produtos inseridos") + u", " +
           counted_text(c.updated, u"atualizado", u"atualizados") + u", " +
           counted_text(c.skipped, u"ignorado", u"ignorados") + u", " +
           counted_text(c.departments_created, u"departamento criado", u"departamentos criados") + u", em " +
           seconds_text(elapsed) + u" s";
}

std::u16string local_time_text()
{
    // The year is written as it is. Every other field is padded to two digits, so month 3 becomes
    // "03".
    const LocalDateTime now = local_date_time();
    return integer_to_text(now.year) + u"-" + two_digits(now.month) + u"-" + two_digits(now.day) + u" " +
           two_digits(now.hour) + u":" + two_digits(now.minute) + u":" + two_digits(now.second);
}
