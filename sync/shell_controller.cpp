#include "sync/shell_controller.h"

#include "api/uGer_API.h"
#include "db/uDtmApi.h"
#include "sync/run_report.h"
#include "util/error.h"

#include <utility>

ShellController::ShellController(ShellView& view, Tger_API& ger_API, TdtmApi& dtmApi)
    : view_(view), run_(ger_API, dtmApi, *this)
{
    view_.drive_by(*this);
}

void ShellController::timer_ticked()
{
    view_.disarm_timer();
    switch (run_.timerImportTimer()) {
    case ImportRun::Ending::quit: {
        ending_ = true;
        const auto notice = std::exchange(pending_notice_, std::nullopt);
        if (!notice || !view_.raise_end_notice(*notice)) quit_chosen();
        break;
    }
    case ImportRun::Ending::failure_shown: end_after_failure(); break;
    case ImportRun::Ending::tick_dropped: break;
    }
}

// A request written while the end notice shows is left for the next start,
// which may already be importing: the installation is free by then.
void ShellController::window_activated()
{
    if (!ending_ && run_.request_file_exists()) view_.arm_timer();
}

// Left once pending messages are served, the end notice's among them.
void ShellController::quit_chosen()
{
    view_.dispatch_messages();
    view_.leave_message_loop(0);
}

// The skip list sends the operator to the log for the details.
void ShellController::log_chosen()
{
    view_.open_with_desktop(run_.log_so_far());
}

void ShellController::end_notice_gone()
{
    quit_chosen();
}

// Whether the box was closed or closed itself, nothing is left to do: the
// process ends, so that no hidden process stays behind on an unattended PC.
void ShellController::end_after_failure()
{
    view_.disarm_timer();
    view_.leave_message_loop(1);
}

void ShellController::show_progress(const RunProgress& progress)
{
    view_.show_progress(progress);
    if (!terminal_) return;
    if (const auto line = terminal_->line_for(progress)) RunReport().report(*line);
}

void ShellController::show_skipped(const SkippedProduct& product)
{
    view_.show_skipped(product);
}

// The notice is kept for the process's end: a run whose result could not be
// written shows its box instead.
void ShellController::show_outcome(const RunEnd& end)
{
    view_.show_outcome(end);
    pending_notice_ = end_notice(end);
}

void ShellController::dispatch_messages()
{
    view_.dispatch_messages();
}

void ShellController::show_failure_box(const std::u16string& message)
{
    view_.show_failure_box(message);
}

ShellProgram::ShellProgram() = default;
ShellProgram::ShellProgram(ShellProgram&&) noexcept = default;
ShellProgram::~ShellProgram() = default;

std::optional<ShellProgram> start_shell(const std::function<std::unique_ptr<ShellView>()>& build_form,
                                        const std::function<void(const std::exception&)>& show_start_failure,
                                        const std::function<std::u16string()>& directory)
{
    ShellProgram program;
    try {
        program.form = build_form();
        program.ger_API = std::make_unique<Tger_API>();
        program.dtmApi = std::make_unique<TdtmApi>();
    } catch (const std::exception& failure) {
        answer_start_failure(directory(), message_of(failure));
        if (program.form) program.form->show_start_failed();
        show_start_failure(failure);
        return std::nullopt;
    }
    program.controller = std::make_unique<ShellController>(*program.form, *program.ger_API, *program.dtmApi);
    return program;
}
