#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/run_events.h"

// The words both shells show for a run's events, by one rule each.

// The skip list shows the most recent ones only.
inline constexpr std::size_t shown_skips_capacity = 100;

// Up to two lines: what the committed pages hold and the time since the
// import began ("Página 12 · 6.000 produtos gravados · 3 ignorados · 4,2 s"),
// once there is one, and the step under way ("Gravando página 13…").
std::u16string progress_text(const RunProgress& progress);

// The same, as a shell that redraws it at `now` tells it: the time since
// the import began, running while a page is awaited.
std::u16string progress_text_at(RunProgress progress, std::chrono::steady_clock::time_point now);

// The text with each line broken where it does not fit, and only between
// its phrases (" · ", the dot kept at the line's end), never inside one:
// "6.000 produtos gravados" stays whole. A phrase too long by itself keeps
// a line of its own.
std::u16string broken_between_phrases(std::u16string_view text, const std::function<bool(std::u16string_view)>& fits);

// The skip list's caption: once the list holds only the most recent skips,
// it says so, with how many there were ("últimos 100 de 1.234").
std::u16string skip_list_caption_text(long long skipped);

// The committed pages and the time since the import began, on one line, as
// a terminal tells them: "Página 12 · 6.000 produtos gravados · 3 ignorados
// · 4,2 s".
std::u16string committed_line_text(const RunProgress& progress);

// "Produto <codigo> ignorado: <reason>", the one line the log, standard
// error and the list all show: each line break (CR LF, LF or CR) as "; ".
std::u16string skipped_text(const SkippedProduct& product);

// The status line once the run has ended: what the committed pages hold
// and the run's time, then the outcome, which the window wraps ("3 páginas
// · 1.500 produtos gravados · 2 ignorados · 4,2 s" over "Importacao de
// dados Ok"); a failure's line
// of what to check comes before the outcome, which follows after
// "detalhe:".
std::u16string outcome_status_text(const RunEnd& end);

// The icon tip: the title, then the progress, within the tip's length.
std::u16string tray_tip_with_progress(std::u16string_view title, std::u16string_view progress);

// The notice raised as the process ends, for a run that failed or skipped
// products; none for a clean one. Title and text fit a Windows balloon
// (63 and 255 characters); a long outcome is cut, never the log's name.
// A failure's line of what to check, when there is one, comes first (cut
// to half the text), the outcome after it as its detail.
struct EndNotice {
    std::u16string title;
    std::u16string text;
    bool failed = false;
};
std::optional<EndNotice> end_notice(const RunEnd& end);

// "6.000": digits grouped by thousands with full stops, as Brazil writes them.
std::u16string grouped_integer_text(long long value);

// "1 página", "6.000 páginas": the count grouped, then the word for it.
std::u16string counted_text(long long count, std::u16string_view one, std::u16string_view many);

// "4,2": tenths of a second with a decimal comma, as the operator reads them.
std::u16string seconds_text(std::chrono::steady_clock::duration elapsed);

// Each line break of the text (CR LF, LF or CR) as `separator`.
std::u16string line_breaks_as(std::u16string_view text, std::u16string_view separator);

// A text for one line of a terminal or a log: each line break as "; ".
std::u16string one_line_text(std::u16string_view text);
