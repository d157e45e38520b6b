/*
 * Feeds one TerminalProgress a fixed sequence of run progress events in order and compares each
 * returned line with the expected one. The expectations depend on what the object remembers
 * between calls, so the events must stay in this order.
 */
#include "sync/terminal_progress.h"

#include "util/utf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using Step = RunProgress::Step;
using namespace std::chrono_literals;

// A terminal gets a run's first committed page at once, then no more than
// one line a second, whatever steps come between; a new run starts afresh.
TEST(TerminalProgress, TellsTheFirstPageThenAtMostOneLineASecond)
{
    // Each event's elapsed time counts from its run's start. Page 2 at 1299 ms stays silent
    // because it is under a second after the line at 300 ms. Page 3 at exactly 1300 ms is told.
    const struct {
        Step step;
        int pages;
        std::chrono::milliseconds elapsed;
        std::optional<std::u16string> line;
    } events[] = {
        {Step::querying_service, 0, 10ms, std::nullopt},
        {Step::writing_page, 0, 200ms, std::nullopt},
        {Step::page_committed, 1, 300ms, u"Página 1 · 500 produtos gravados · 0 ignorados · 0,3 s"},
        {Step::querying_service, 1, 1400ms, std::nullopt},
        {Step::page_committed, 2, 1299ms, std::nullopt},
        {Step::page_committed, 3, 1300ms, u"Página 3 · 1.500 produtos gravados · 0 ignorados · 1,3 s"},
        {Step::page_committed, 4, 2000ms, std::nullopt},
        {Step::page_committed, 5, 2299ms, std::nullopt},
        {Step::page_committed, 6, 9000ms, u"Página 6 · 3.000 produtos gravados · 0 ignorados · 9,0 s"},
        {Step::page_committed, 1, 60ms, u"Página 1 · 500 produtos gravados · 0 ignorados · 0,1 s"},
        {Step::page_committed, 2, 900ms, std::nullopt},
    };
    TerminalProgress terminal;
    for (const auto& e : events) {
        // Inserted is 500 per page, so page 3 reads "1.500 produtos"; skips are always zero.
        const RunProgress progress = {e.step, e.pages, {.pages = e.pages, .inserted = 500 * e.pages}, e.elapsed};
        const auto line = terminal.line_for(progress);
        // An absent line compares as "none", so an unexpected line or a missing one fails with its
        // page and time.
        EXPECT_EQ(e.line ? utf16_to_utf8(*e.line) : "none", line ? utf16_to_utf8(*line) : "none")
            << "page " << e.pages << " at " << e.elapsed.count() << " ms";
    }
}

}  // namespace
