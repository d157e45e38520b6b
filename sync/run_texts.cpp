/*
 * Builds the Portuguese texts that a shell shows for a run: the progress lines, the skip-list
 * caption, the status line, the tray tip and the end notice. Numbers go through the shared helpers
 * for grouping, counting and seconds. progress_text joins the committed line to the current step.
 * end_notice fits the hint, the outcome and a fixed tail into a balloon's capacity with
 * cut_at_word. broken_between_phrases re-wraps a text only at its " · " separators, using the
 * caller's fit test.
 */
#include "sync/run_texts.h"

#include "sync/failure_hints.h"
#include "sync/skip_reasons.h"
#include "util/number_text.h"
#include "util/shell_texts.h"
#include "util/utf.h"

#include <charconv>
#include <functional>

namespace {

// Capacities are counted in UTF-16 units.
constexpr std::size_t notice_title_capacity = 63;
constexpr std::size_t notice_text_capacity = 255;

// Within `capacity` units, cut after the last whole word and marked with
// an ellipsis; a single word longer than that is cut where it must be.
std::u16string cut_at_word(std::u16string_view text, std::size_t capacity)
{
    if (text.size() <= capacity) return std::u16string(text);
    constexpr std::u16string_view ellipsis = u"…";
    const std::size_t room = capacity - ellipsis.size();
    // find_last_of searches backwards from index room. For capacity 10 and "abc defg hijk" (13
    // units), room is 9 and the last space is at 8, which keeps "abc defg" and gives "abc defg…"
    // (9 units).
    const std::size_t space = text.find_last_of(u" \r\n\t", room);
    // When there is no space, or only one at index 0, the text is cut by first_units at room
    // units, in the middle of a word.
    std::u16string kept = space != std::u16string_view::npos && space > 0 ? std::u16string(text.substr(0, space))
                                                                          : first_units(text, room);
    // Trailing separators are stripped so the ellipsis follows a word: a cut after "a," gives
    // "a…".
    while (!kept.empty() && (kept.back() == u' ' || kept.back() == u'\r' || kept.back() == u'\n' ||
                             kept.back() == u'\t' || kept.back() == u',' || kept.back() == u';'))
        kept.pop_back();
    return kept + std::u16string(ellipsis);
}

std::u16string committed_text(const ImportCounts& committed)
{
    return u"Página " + grouped_integer_text(committed.pages) + u" · " +
           counted_text(committed.inserted + committed.updated, u"produto gravado", u"produtos gravados") + u" · " +
           counted_text(committed.skipped, u"ignorado", u"ignorados");
}

std::u16string step_text(const RunProgress& progress)
{
    switch (progress.step) {
    case RunProgress::Step::querying_service: return u"Consultando o serviço…";
    case RunProgress::Step::writing_page: return u"Gravando página " + grouped_integer_text(progress.page) + u"…";
    // A committed page has no step text, so progress_text shows the committed line alone.
    case RunProgress::Step::page_committed: break;
    }
    return {};
}

}  // namespace

std::u16string progress_text(const RunProgress& progress)
{
    std::u16string text;
    // Until the first page is committed, only the step is shown.
    if (progress.committed.pages > 0) text = committed_line_text(progress);
    const std::u16string step = step_text(progress);
    // The newline is added only when both parts are present, so the text never has an empty line.
    if (!text.empty() && !step.empty()) text += u'\n';
    return text + step;
}

std::u16string skip_list_caption_text(long long skipped)
{
    // The plain caption is used up to 100 skips. At 1234 skips the caption says "últimos 100 de
    // 1.234".
    if (skipped <= static_cast<long long>(shown_skips_capacity)) return skip_list_caption;
    return u"Produtos ignorados, últimos " + grouped_integer_text(static_cast<long long>(shown_skips_capacity)) +
           u" de " + grouped_integer_text(skipped) + u" (detalhes em ConfigImporta.log):";
}

std::u16string committed_line_text(const RunProgress& progress)
{
    return committed_text(progress.committed) + u" · " + seconds_text(progress.elapsed) + u" s";
}

std::u16string skipped_text(const SkippedProduct& product)
{
    return one_line_text(u"Produto " + product.codigo + u" ignorado: " + product.reason);
}

std::u16string outcome_status_text(const RunEnd& end)
{
    const ImportCounts& held = end.committed;
    return counted_text(held.pages, u"página", u"páginas") + u" · " +
           counted_text(held.inserted + held.updated, u"produto gravado", u"produtos gravados") + u" · " +
           counted_text(held.skipped, u"ignorado", u"ignorados") + u" · " + seconds_text(end.elapsed) + u" s\n" +
           told_with_detail(end.hint, end.outcome, false);
}

std::u16string tray_tip_with_progress(std::u16string_view title, std::u16string_view progress)
{
    // With an empty progress the tip is the title alone, with no trailing newline.
    if (progress.empty()) return tray_tip_text(title);
    return tray_tip_text(std::u16string(title) + u'\n' + std::u16string(progress));
}

std::optional<EndNotice> end_notice(const RunEnd& end)
{
    const int skipped = end.committed.skipped;
    // A run that imported and skipped nothing gets no notice.
    if (end.imported && skipped == 0) return std::nullopt;
    EndNotice notice;
    notice.failed = !end.imported;
    notice.title = notice.failed ? u"A importação não foi concluída" : u"Importação concluída com produtos ignorados";
    // A failure that skipped nothing says only what failed; its line says
    // what to check, first, and the outcome follows as its detail.
    const std::u16string skips =
        skipped > 0 ? counted_text(skipped, u"produto ignorado", u"produtos ignorados") + u". " : u"";
    // The tail is never cut. With no hint and 2 skips it is "\n2 produtos ignorados. Detalhes em
    // ConfigImporta.log", which is 52 units, so the outcome gets 255 − 52 = 203 units.
    const std::u16string tail = u"\n" + skips + u"Detalhes em ConfigImporta.log";
    const std::u16string head =
        end.hint ? cut_at_word(*end.hint, notice_text_capacity / 2) + u"\ndetalhe: " : std::u16string();
    notice.text = head + cut_at_word(end.outcome, notice_text_capacity - head.size() - tail.size()) + tail;
    // The title is cut last, to 63 units.
    notice.title = cut_at_word(notice.title, notice_title_capacity);
    return notice;
}

std::u16string grouped_integer_text(long long value)
{
    std::u16string digits = integer_to_text(value);
    std::u16string text;
    // The sign is set apart so that the grouping counts digits only: -1234567 gives "-1.234.567".
    if (digits.front() == u'-') {
        text = u"-";
        digits.erase(0, 1);
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits after it. In "1234567"
        // that is index 1 (six after) and index 4 (three after).
        if (i > 0 && (digits.size() - i) % 3 == 0) text += u'.';
        text += digits[i];
    }
    return text;
}

std::u16string counted_text(long long count, std::u16string_view one, std::u16string_view many)
{
    // Only exactly 1 takes the singular, so 0 gives "0 atualizados".
    return grouped_integer_text(count) + u" " + std::u16string(count == 1 ? one : many);
}

std::u16string seconds_text(std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char buffer[32];
    // The value is written fixed, with one decimal: 4.21 s gives "4.2", and the loop below turns
    // it into "4,2".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 1).ptr;
    std::u16string text(buffer, end);
    for (auto& c : text)
        if (c == u'.') c = u',';
    return text;
}

std::u16string line_breaks_as(std::u16string_view text, std::u16string_view separator)
{
    std::u16string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') {
            lines += text[i];
            continue;
        }
        // CR LF counts as a single break, while a lone CR or LF counts as one each. With "; " as
        // the separator, "a\r\n\nb" gives "a; ; b".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        lines += separator;
    }
    return lines;
}

std::u16string one_line_text(std::u16string_view text)
{
    return line_breaks_as(text, u"; ");
}

std::u16string progress_text_at(RunProgress progress, std::chrono::steady_clock::time_point now)
{
    // A zero start means no import has begun, and the elapsed time passed in is kept.
    if (progress.started != std::chrono::steady_clock::time_point{}) progress.elapsed = now - progress.started;
    return progress_text(progress);
}

std::u16string broken_between_phrases(std::u16string_view text, const std::function<bool(std::u16string_view)>& fits)
{
    constexpr std::u16string_view separator = u" · ";
    std::u16string broken;
    std::u16string_view rest = text;
    // Each of the text's own lines is wrapped on its own, and its breaks are kept.
    while (!rest.empty()) {
        const auto end = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
        std::u16string current;
        while (!line.empty()) {
            const auto next = line.find(separator);
            const std::u16string_view phrase = line.substr(0, next);
            line = next == std::u16string_view::npos ? std::u16string_view() : line.substr(next + separator.size());
            const std::u16string joined =
                current.empty() ? std::u16string(phrase) : current + std::u16string(separator) + std::u16string(phrase);
            // The first phrase of a line is always taken, even when fits rejects it. It then stays
            // on a line of its own.
            if (current.empty() || fits(joined)) {
                current = joined;
                continue;
            }
            // With fits allowing 5 units, "A · B · C" gives "A · B ·\nC".
            broken += current + u" ·\n";
            current = phrase;
        }
        broken += current;
        if (end != std::u16string_view::npos) broken += u'\n';
    }
    return broken;
}
