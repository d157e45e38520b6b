#include "sync/page_fetcher.h"

#include "api/uGer_API.h"
#include "util/number_text.h"
#include "util/request_file.h"

#include <cstdlib>
#include <system_error>
#include <utility>

FetchMode fetch_mode_of_environment()
{
    const char* chosen = std::getenv("IMPORTADOR_FETCH_AHEAD");
    return chosen && std::string_view(chosen) == "0" ? FetchMode::serial : FetchMode::ahead;
}

PageFetcher::PageFetcher(Tger_API& api, const RunRequest& request, FetchMode mode, RetryListener on_retry)
    : api_(api), client_(api.client_for(request)), mode_(mode), on_retry_(std::move(on_retry))
{
}

PageFetcher::~PageFetcher()
{
    stop();
}

void PageFetcher::fetch_ahead(const PageAsked& asked)
{
    if (mode_ == FetchMode::serial || stopped_) return;
    drop();
    if (start_worker()) ask(asked);  // else take() fetches it then
}

// Ahead, even a page not asked for before is fetched by the thread, which
// alone uses the client once it runs.
ProductsPage PageFetcher::take(const PageAsked& asked, const WhileWaiting& while_waiting)
{
    if (!is_ahead(asked)) {
        drop();
        if (mode_ == FetchMode::serial || stopped_ || !start_worker())
            return handed_over(fetch(std::u16string(asked.selection), asked.start_id, asked.number));
        ask(asked);
    }
    return handed_over(wait_for_ahead(while_waiting));
}

void PageFetcher::drop()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ahead_state_ != Ahead::fetching; });
    ahead_state_ = Ahead::none;
    ahead_ = {};
}

// The late answer to a page nobody will write must not hold the run's end:
// the stop cuts its exchange off, and the failure it makes is dropped with
// the page.
void PageFetcher::stop() noexcept
{
    stopped_ = true;
    if (worker_.joinable()) {
        worker_.request_stop();
        {
            // Taken once, so that a worker between reading the stop and
            // waiting hears the notice.
            const std::lock_guard lock(mutex_);
        }
        changed_.notify_all();
        worker_.join();
        client_->stop_requests_on({});
        drop();
    }
    api_.follow_status_backoff(*client_);
}

bool PageFetcher::is_ahead(const PageAsked& asked)
{
    std::lock_guard lock(mutex_);
    return ahead_state_ != Ahead::none && ahead_start_id_ == asked.start_id && ahead_selection_ == asked.selection;
}

void PageFetcher::ask(const PageAsked& asked)
{
    {
        std::lock_guard lock(mutex_);
        ahead_start_id_ = asked.start_id;
        ahead_number_ = asked.number;
        ahead_selection_ = asked.selection;
        ahead_state_ = Ahead::asked;
    }
    changed_.notify_all();
}

PageFetcher::Fetched PageFetcher::wait_for_ahead(const WhileWaiting& while_waiting)
{
    std::unique_lock lock(mutex_);
    const auto fetched = [this] { return ahead_state_ == Ahead::fetched; };
    if (while_waiting) {
        while (!changed_.wait_for(lock, serving_interval, fetched)) {
            lock.unlock();
            while_waiting();
            lock.lock();
        }
    }
    changed_.wait(lock, fetched);
    ahead_state_ = Ahead::none;
    return std::exchange(ahead_, {});
}

void PageFetcher::work(const std::stop_token& stop)
{
    client_->stop_requests_on(stop);
    std::unique_lock lock(mutex_);
    for (;;) {
        // The stop is read by the predicate, not heard through the wait's
        // own stop callback: with mingw-w64's GCC 12, a callback destroyed
        // while request_stop runs it can wait for ever.
        changed_.wait(lock, [&] { return ahead_state_ == Ahead::asked || stop.stop_requested(); });
        if (stop.stop_requested()) return;
        ahead_state_ = Ahead::fetching;
        const std::u16string selection = ahead_selection_;
        const std::int32_t start_id = ahead_start_id_;
        const int number = ahead_number_;
        lock.unlock();
        Fetched fetched = fetch(selection, start_id, number);
        lock.lock();
        ahead_ = std::move(fetched);
        ahead_state_ = Ahead::fetched;
        changed_.notify_all();
    }
}

PageFetcher::Fetched PageFetcher::fetch(const std::u16string& selection, std::int32_t start_id, int number) noexcept
{
    try {
        client_->retries.on_retry = [this, number](const ExchangeRetry& retry) {
            if (on_retry_) on_retry_(number, retry);
        };
        ProductsPage page{.start_id = start_id,
                          .answer = client_->take_products_page(selection, integer_to_text(start_id)),
                          .facts = {},
                          .exchange = {}};
        page.exchange = client_->last_exchange();
        if (auto* rows = std::get_if<PageRows>(&page.answer))
            page.facts = facts_of_page(rows->table, client_->token_de_acesso);
        return {std::move(page), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

ProductsPage PageFetcher::handed_over(Fetched fetched)
{
    if (fetched.failure) std::rethrow_exception(fetched.failure);
    return std::move(*fetched.page);
}

// A system that will not start the thread still gets its pages, one after
// the other.
bool PageFetcher::start_worker() noexcept
{
    if (worker_.joinable()) return true;
    try {
        worker_ = std::jthread([this](const std::stop_token& stop) { work(stop); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
