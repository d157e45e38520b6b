#pragma once

#include "api/service_exchange.h"
#include "http/transport.h"

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>

// An exchange with the service sent again when the link lost it, or when
// the service or a gateway in front of it said it was busy: one lost
// packet must not cost a run. Anything else the service answers is final.

inline constexpr int exchange_tries = 5;

// Why a try is followed by another: a transport failure that may pass, or
// an answer the run would refuse under a busy status.
struct AskAgain {
    long status = 0;  // the busy answer's; 0 when no answer came
    LostExchange lost = LostExchange::final;  // when no answer came
    std::u16string detail;  // the transport's own description
    std::optional<std::chrono::milliseconds> retry_after;  // as the answer asked
};

// One try about to follow another, as the run tells it.
struct ExchangeRetry {
    ServiceCall call;
    int next_try = 2;
    int tries = exchange_tries;
    std::chrono::milliseconds wait{0};
    AskAgain why;
};

// 408, 429, 502, 503, 504: the service, or a gateway, is busy or timed out.
constexpr bool busy_status(long status)
{
    return status == 408 || status == 429 || status == 502 || status == 503 || status == 504;
}

// A transport failure worth another try; nothing for one that is final.
std::optional<AskAgain> ask_again_after(const TransportError& lost);

// A Retry-After value: seconds, or an HTTP date, read at `now`; nothing for
// a value that is neither.
std::optional<std::chrono::milliseconds> retry_after_of(std::string_view value,
                                                        std::chrono::system_clock::time_point now);

// How the tries wait and who hears of them, shared by an API client's
// exchanges. The waiting is replaceable by tests.
struct RetryServices {
    // Waits, unless `stop` is asked first; false then.
    std::function<bool(std::chrono::milliseconds, const std::stop_token&)> pause;
    // Told before each wait.
    std::function<void(const ExchangeRetry&)> on_retry;
};

// Waits for `wait`, or until `stop` is asked; false then.
bool pause_unless_stopped(std::chrono::milliseconds wait, const std::stop_token& stop);

// The tries of one exchange: five at most, 0.5, 1, 2 and 4 s apart with a
// fifth more or less at random (so that shops that lost the same link do
// not come back together), or what Retry-After asks up to 30 s. They end
// within the exchange's own time limit plus a minute of its first try's
// start: a wait that would pass that bound is not begun, and the tries
// after the first are cut at it.
class ExchangeTries {
public:
    static constexpr std::chrono::seconds extra_time{60};
    static constexpr std::chrono::seconds longest_retry_after{30};

    ExchangeTries(ServiceCall call, std::chrono::milliseconds time_limit, const RetryServices& services,
                  std::stop_token stop);

    // After a try that failed for `why`: tells it, waits and returns true
    // when another try is to follow; false when the tries are used up, the
    // bound would be passed or the stop came.
    bool again(AskAgain why);
    // The moment the current try must end by: none for the first.
    std::chrono::steady_clock::time_point deadline() const { return next_try_ == 1 ? far_future : bound_; }

    static constexpr std::chrono::steady_clock::time_point far_future = std::chrono::steady_clock::time_point::max();

private:
    std::chrono::milliseconds wait_before(int next_try, const AskAgain& why);

    ServiceCall call_;
    const RetryServices& services_;
    std::stop_token stop_;
    std::chrono::steady_clock::time_point bound_;
    int next_try_ = 1;
    std::minstd_rand jitter_;
};
