#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sync/import_counts.h"

// Where a run stands: told before each page is asked for, before it is
// written, and once it is committed.
struct RunProgress {
    enum class Step { querying_service, writing_page, page_committed };
    Step step = Step::querying_service;
    int page = 0;  // the page asked for, written or committed, from 1
    ImportCounts committed;  // what the committed pages hold
    // From the import's start to the last commit; a shell that redraws the
    // line meanwhile tells the time since `started` instead, so that it
    // keeps running while a page is awaited.
    std::chrono::steady_clock::duration elapsed{};
    std::chrono::steady_clock::time_point started{};
};

// A product left out of the database for its own data. skipped_text()
// makes the one line every report of it shows.
struct SkippedProduct {
    std::u16string codigo;  // as received
    std::u16string reason;  // one line: the member, its value and why
};

// How a run ended, as its result file is about to say.
struct RunEnd {
    std::u16string outcome;  // the result file's text
    bool imported = false;  // the whole catalogue is in and confirmed
    ImportCounts committed;
    std::chrono::steady_clock::duration elapsed{};  // the run's whole time
    // For a failure, what failed and what to check, in Portuguese: shown
    // first, the outcome after it as its detail.
    std::optional<std::u16string> hint;
};

// What a run tells whoever shows it. Called on the run's own thread.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void show_progress(const RunProgress& progress) = 0;
    virtual void show_skipped(const SkippedProduct& product) = 0;
    virtual void show_outcome(const RunEnd& end) = 0;
};
