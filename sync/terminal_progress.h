#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sync/run_events.h"

// The committed pages as a terminal tells them, one line each: the first
// page at once, then at most one line a second, so that a fast import does
// not flood standard error. The run's summary tells where it ended.
class TerminalProgress {
public:
    static constexpr std::chrono::steady_clock::duration interval = std::chrono::seconds(1);

    // The line to print for this event, if it is one to print. The time is
    // the event's own, so that the rule holds however late it is told.
    std::optional<std::u16string> line_for(const RunProgress& progress);

private:
    std::chrono::steady_clock::duration last_told_{};
};
