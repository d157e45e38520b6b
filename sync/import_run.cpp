#include "sync/import_run.h"

#include "api/uGer_API.h"
#include "db/uDtmApi.h"
#include "sync/failure_hints.h"
#include "sync/outcome_texts.h"
#include "sync/product_import.h"
#include "sync/run_report.h"
#include "sync/run_texts.h"
#include "util/ansi_codepage.h"
#include "util/error.h"
#include "util/frmfunckelvo.h"
#include "util/installation_lock.h"
#include "util/request_file.h"
#include "util/result_file.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr char16_t request_file_name[] = u"ConfigImporta.ini";
constexpr char16_t result_file_name[] = u"ConfigImporta.ret";
constexpr char16_t log_file_name[] = u"ConfigImporta.log";
constexpr char16_t lock_file_name[] = u"ConfigImporta.lock";

// Straight from UTF-16, so that Windows gets the wide path itself.
std::filesystem::path path_of(const std::u16string& file)
{
    return std::filesystem::path(file);
}

std::u16string another_run_in_progress_text(const std::u16string& directory)
{
    return u"Outra importação já está em andamento em " + directory + u"; nada foi feito";
}

// Printed however the run ends, an escaping failure included: the last line
// of the run's block in the log.
class RunSummary {
public:
    RunSummary(RunReport& report, const ProductImport& import, WriteRoutes& routes)
        : report_(report), import_(import), routes_(routes)
    {
    }
    ~RunSummary()
    {
        routes_ = import_.routes();
        report_.report(summary_text(import_.counts(), std::chrono::steady_clock::now() - started_));
    }
    RunSummary(const RunSummary&) = delete;
    RunSummary& operator=(const RunSummary&) = delete;

private:
    RunReport& report_;
    const ProductImport& import_;
    WriteRoutes& routes_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

ImportRun::ImportRun(Tger_API& ger_API, TdtmApi& dtmApi, ImportShell& shell)
    : directory(&Funcoes_da_Kelvo::Path_Do_Executavel), ger_API_(ger_API), dtmApi_(dtmApi), shell_(shell)
{
}

std::u16string ImportRun::file_path(std::u16string_view file_name) const
{
    return directory() + std::u16string(file_name);
}

std::u16string ImportRun::log_so_far()
{
    const auto log = file_path(log_file_name);
    std::error_code ignored;
    return std::filesystem::is_regular_file(path_of(log), ignored) ? log : directory();
}

bool ImportRun::request_file_exists() const
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(path_of(file_path(request_file_name)), ignored);
}

// The lock (a file beside the executable) is held from reading the request
// file to writing the result and disconnecting, and no longer: a process
// left at a failure box must not stop a later start from importing.
bool ImportRun::lock_installation(std::optional<InstallationLock>& lock)
{
    const auto lock_file = path_of(file_path(lock_file_name));
    switch (InstallationLock::try_take(lock_file, lock)) {
    case InstallationLock::Outcome::held_elsewhere:
        // Not in the log: the run in progress is writing its block there.
        RunReport().report(another_run_in_progress_text(directory()));
        return false;
    case InstallationLock::Outcome::unavailable:
        RunReport().report(u"Não foi possível travar " + file_path(lock_file_name) +
                           u"; a importação segue sem essa proteção");
        break;
    case InstallationLock::Outcome::taken:
        // No other run can be writing the result now: what is left of a
        // temporary result was left by a run that was killed.
        remove_stale_temporary_files(path_of(file_path(result_file_name)));
        break;
    }
    return true;
}

ImportRun::Ending ImportRun::timerImportTimer()
{
    // A tick that comes while the run dispatches messages, or while its
    // failure box is open, must not nest a second run.
    if (run_in_progress_) return Ending::tick_dropped;
    run_in_progress_ = true;
    struct InProgress {
        bool& flag;
        ~InProgress() { flag = false; }
    } in_progress{run_in_progress_};

    const auto escaped = run_once();
    if (!escaped) return Ending::quit;
    // The run's block is in the log and the installation free by now: the
    // box may wait for a minute, and another run may start meanwhile.
    shell_.show_failure_box(*escaped);
    return Ending::failure_shown;
}

std::optional<std::u16string> ImportRun::run_once()
{
    std::optional<InstallationLock> installation_lock;
    if (!lock_installation(installation_lock)) return std::nullopt;

    // The log is written only while the installation is held.
    report_ = RunReport(path_of(file_path(log_file_name)));
    struct LogWhileHeld {
        RunReport& report;
        ~LogWhileHeld() { report = RunReport(); }
    } log_while_held{report_};
    run_started_ = std::chrono::steady_clock::now();
    report_.log(u"== Importação iniciada em " + local_time_text());
    for (const auto& line : std::exchange(told_at_start_, {})) report_.report(line);
    ProductImport import(ger_API_, dtmApi_, report_, shell_);
    const RunSummary summary(report_, import, routes_);
    run_counts_ = &import.counts();
    struct CountsOfThisRun {
        const ImportCounts*& counts;
        ~CountsOfThisRun() { counts = nullptr; }
    } counts_of_this_run{run_counts_};

    try {
        if (!request_file_exists()) {
            tell_outcome(std::u16string(no_request_file_text), FailureCause(FailureCause::Kind::no_request_file));
            write_result(std::u16string(no_request_file_text));
        } else {
            const RunRequest request = LoadConfig();
            report_.log(u"Banco de dados: " + request.database + u"; produtos por página: " + request.page_size);
            run_protected_import(import, request);
        }
    } catch (const std::exception& failure) {
        // The box tells it as the log does: what to check, then the system's text.
        const std::u16string line = failure_line(cause_of_failure(failure));
        report_.report(told_with_detail(line, one_line_text(message_of(failure)), true));
        return told_with_detail(line, message_of(failure), false);
    }
    return std::nullopt;
}

namespace {

// A request without a key that the run needs: the likeliest cause of
// whatever failed after it.
std::optional<FailureCause> cause_of_request(const RunRequest& request)
{
    std::u16string missing;
    const std::pair<std::u16string_view, const std::u16string*> keys[] = {{u"token_quintara", &request.token},
                                                                          {u"pathBancoDados", &request.database},
                                                                          {u"Reg_por_trafego", &request.page_size}};
    for (const auto& [key, value] : keys)
        if (value->empty()) missing += (missing.empty() ? u"" : u", ") + std::u16string(key);
    if (missing.empty()) return std::nullopt;
    return FailureCause(FailureCause::Kind::request_keys_missing, 0, std::move(missing));
}

}  // namespace

// The outcome is told once, as it was decided; a result file that cannot
// be written is tried once more with that failure as the run's, and told
// as what it is.
void ImportRun::run_protected_import(ProductImport& import, const RunRequest& request)
{
    std::u16string outcome;
    std::optional<FailureCause> cause;
    try {
        dtmApi_.dtmConectVardex(true);
        outcome = import.AtualizarPrecos_API_Quintara(u"TODOS", request);
        cause = import.failure_cause();
    } catch (const std::exception& failure) {
        outcome = run_failure_text(message_of(failure));
        cause = cause_of_failure(failure);
    }
    if (cause) cause = cause_of_request(request).value_or(*cause);
    tell_outcome(outcome, cause);
    std::exception_ptr escaping;
    try {
        try {
            write_result(outcome);
        } catch (const std::exception& failure) {
            write_result(run_failure_text(message_of(failure)));
        }
    } catch (...) {
        escaping = std::current_exception();
    }
    // Whatever failed, nothing may stay attached: an embedded database would
    // stay locked for as long as the process lives.
    disconnect();
    if (escaping) std::rethrow_exception(escaping);
}

// The outcome is written by now and stands; a connection that is already
// gone cannot be closed cleanly, and that is only worth a report.
void ImportRun::disconnect() noexcept
{
    try {
        dtmApi_.dtmConectVardex(false);
    } catch (const std::exception& failure) {
        report_.report(u"A desconexão do banco de dados falhou: " + message_of(failure));
    }
}

RunRequest ImportRun::LoadConfig()
{
    const auto file = path_of(file_path(request_file_name));
    RunRequest request = read_run_request(file);
    for (const auto& warning : request.warnings) report_.report(warning);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    dtmApi_.pathBancoVardex = request.database;
    ger_API_.use_request(request);
    return request;
}

void ImportRun::SaveRetorno(const std::u16string& TextIn)
{
    tell_outcome(TextIn, std::nullopt);
    write_result(TextIn);
}

// One line, so that a terminal and the log show where the run ended: for a
// failure, what to check first, and the result file's text after it.
void ImportRun::tell_outcome(const std::u16string& outcome, const std::optional<FailureCause>& cause)
{
    std::optional<std::u16string> line;
    if (cause) line = failure_line(*cause);
    report_.report(u"Resultado: " + told_with_detail(line, one_line_text(outcome), true));
    shell_.show_outcome({.outcome = outcome,
                         .imported = outcome == ok_outcome,
                         .committed = run_counts_ ? *run_counts_ : ImportCounts{},
                         .elapsed = std::chrono::steady_clock::now() - run_started_,
                         .hint = std::move(line)});
}

// The file gets the text itself, so that line breaks inside a failure
// message are written as they are.
void ImportRun::write_result(const std::u16string& outcome)
{
    write_result_file(path_of(file_path(result_file_name)), outcome, AnsiCodePage::system());
}

void answer_start_failure(const std::u16string& directory, const std::u16string& message) noexcept
{
    try {
        std::optional<InstallationLock> lock;
        if (InstallationLock::try_take(path_of(directory + lock_file_name), lock) ==
            InstallationLock::Outcome::held_elsewhere) {
            RunReport().report(another_run_in_progress_text(directory));
            return;
        }
        RunReport report(path_of(directory + log_file_name));
        report.log(u"== Início do importador falhou em " + local_time_text());
        report.log(u"Resultado: " + told_with_detail(failure_hint(message), one_line_text(message), true));
        write_result_file(path_of(directory + result_file_name), message, AnsiCodePage::system());
    } catch (const std::exception& failure) {
        RunReport().report(u"O resultado não pôde ser gravado: " + message_of(failure));
    }
}
