/*
 * Decides whether and when a failed exchange with the service is sent again. ask_again_after and
 * retry_after_of turn a transport failure or a Retry-After header into an AskAgain. A caller loops
 * over its tries and passes each AskAgain to ExchangeTries::again, which counts the try, gets the
 * wait from wait_before and refuses once the count or the time bound is used up. Otherwise it
 * tells on_retry and waits through the services' pause, by default pause_unless_stopped.
 * deadline() gives the cut-off that each try after the first must keep.
 */
#include "api/exchange_tries.h"

#include <array>
#include <charconv>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Stripped from a transport message so that AskAgain::detail holds only the transport's own words;
// a message without it is kept whole.
constexpr std::u16string_view transport_prefix = u"REST request failed: ";

// "Sun, 06 Nov 1994 08:49:37 GMT", the one form a service sends today.
std::optional<std::chrono::system_clock::time_point> http_date(std::string_view text)
{
    constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed positions: day at 5, month name at 8, year at 12, hour at 17, minute at 20, second at
    // 23. The weekday is never read.
    if (text.size() != 29 || text.substr(25) != " GMT") return std::nullopt;
    // Reads exactly `length` digits at `at`; a shorter number or trailing text leaves stop short
    // of end and gives nothing.
    const auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const char* end = text.data() + at + length;
        const auto [stop, error] = std::from_chars(text.data() + at, end, value);
        if (error != std::errc() || stop != end) return std::nullopt;
        return value;
    };
    // Stays 12 when no month name matches, which is refused below.
    int month = 0;
    while (month < 12 && months[static_cast<std::size_t>(month)] != text.substr(8, 3)) ++month;
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
               second = number(23, 2);
    if (month == 12 || !day || !year || !hour || !minute || !second) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(month + 1)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Refuses day numbers the month lacks, such as 31 Feb.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

}  // namespace

std::optional<AskAgain> ask_again_after(const TransportError& lost)
{
    if (!lost.may_pass()) return std::nullopt;
    std::u16string detail = lost.message();
    if (detail.starts_with(transport_prefix)) detail.erase(0, transport_prefix.size());
    return AskAgain{.status = 0, .lost = lost.lost(), .detail = std::move(detail), .retry_after = std::nullopt};
}

std::optional<milliseconds> retry_after_of(std::string_view value, std::chrono::system_clock::time_point now)
{
    long long seconds = 0;
    // A whole, non-negative integer is taken as seconds, capped at 86400: "120" gives 120000 ms.
    // Anything else, including an empty value, falls through to the date form.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc() && end == value.data() + value.size() && seconds >= 0)
        return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(std::min(seconds, 86400LL)));
    const auto date = http_date(value);
    if (!date) return std::nullopt;
    // A date already past gives 0 rather than a negative wait.
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(*date - now));
}

// The stop is read, not heard through a stop callback: with mingw-w64's
// GCC 12 a callback destroyed while request_stop runs it can wait for ever.
// A slice of 20 ms is far below a wait's own length.
bool pause_unless_stopped(milliseconds wait, const std::stop_token& stop)
{
    constexpr milliseconds slice{20};
    const auto until = std::chrono::steady_clock::now() + wait;
    // A stop already asked returns false even for a zero wait. Without a stop, a zero wait returns
    // true at once.
    while (!stop.stop_requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        // The last sleep is only what remains, so the wait ends close to `until`.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, until - now));
    }
    return false;
}

// bound_ is fixed here, so the tries' time runs from construction; the callers build ExchangeTries
// just before the first try.
ExchangeTries::ExchangeTries(ServiceCall call, milliseconds time_limit, const RetryServices& services,
                             std::stop_token stop)
    : call_(call),
      services_(services),
      stop_(std::move(stop)),
      bound_(std::chrono::steady_clock::now() + time_limit + extra_time),
      jitter_(std::random_device{}())
{
}

bool ExchangeTries::again(AskAgain why)
{
    // next_try_ is 1 during the first try, so again can pass at most exchange_tries - 1 times.
    if (next_try_ >= exchange_tries || stop_.stop_requested()) return false;
    // Counted before the bound check, so a refused wait still uses up a try.
    ++next_try_;
    const milliseconds wait = wait_before(next_try_, why);
    if (std::chrono::steady_clock::now() + wait >= bound_) return false;
    if (services_.on_retry)
        services_.on_retry({.call = call_, .next_try = next_try_, .tries = exchange_tries, .wait = wait, .why = why});
    // Its result decides the outcome: false when the stop came during the wait.
    return services_.pause(wait, stop_);
}

milliseconds ExchangeTries::wait_before(int next_try, const AskAgain& why)
{
    // next_try 2 to 5 gives 500, 1000, 2000 and 4000 ms.
    const milliseconds backoff = milliseconds(500) * (1 << (next_try - 2));
    // For 1000 ms the spread is -200 to 200, so the wait falls between 800 and 1200 ms.
    std::uniform_int_distribution<long long> fifth(-backoff.count() / 5, backoff.count() / 5);
    const milliseconds jittered = backoff + milliseconds(fifth(jitter_));
    if (!why.retry_after) return jittered;
    // Retry-After, capped at 30 s, can only lengthen the wait: 45 s becomes 30 s, while 0 leaves
    // the jittered back-off.
    return std::max(jittered, std::min<milliseconds>(*why.retry_after, longest_retry_after));
}
