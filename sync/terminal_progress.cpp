#include "sync/terminal_progress.h"

#include "sync/run_texts.h"

std::optional<std::u16string> TerminalProgress::line_for(const RunProgress& progress)
{
    if (progress.step != RunProgress::Step::page_committed) return std::nullopt;
    // A run's first page opens the run's own count, as a new run may follow.
    const bool first_page = progress.committed.pages == 1;
    if (!first_page && progress.elapsed - last_told_ < interval) return std::nullopt;
    last_told_ = progress.elapsed;
    return committed_line_text(progress);
}
