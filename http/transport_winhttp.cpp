#include "http/transport.h"

#include "http/body_limit.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/number_text.h"
#include "util/utf.h"
#include "util/windows_error.h"

#include <chrono>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

namespace {

struct InternetCloser {
    void operator()(HINTERNET handle) const noexcept { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct GlobalFreer {
    void operator()(wchar_t* text) const noexcept { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

const wchar_t* wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

[[noreturn]] void fail(const std::u16string& description, LostExchange lost = LostExchange::final)
{
    throw TransportError(description, lost);
}

// The common failures in our own words, the same on every system; the rest
// as the system words them. The code is kept beside the text, since that is
// what WinHTTP's documentation is searched by.
std::u16string description_of(DWORD code)
{
    // WSAETIMEDOUT: Wine's WinHTTP lets the socket's own code through.
    constexpr DWORD socket_timed_out = 10060;
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case socket_timed_out: return u"Timeout was reached";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return u"Could not resolve host name";
    case ERROR_WINHTTP_CANNOT_CONNECT: return u"Could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return u"The connection was reset or broken";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return u"Invalid answer from the server";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return u"The server's certificate or TLS session was refused";
    case ERROR_WINHTTP_REDIRECT_FAILED: return u"A redirect could not be followed";
    default: return windows_error_text(code, L"winhttp.dll");
    }
}

// Under Wine every refused certificate reads as a broken secure channel,
// which is therefore final, as a refused certificate is.
LostExchange lost_exchange(DWORD code)
{
    constexpr DWORD socket_timed_out = 10060;
    switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return LostExchange::refused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return LostExchange::cut;
    case ERROR_WINHTTP_TIMEOUT:
    case socket_timed_out: return LostExchange::timed_out;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return LostExchange::name_not_found;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return LostExchange::certificate_refused;
    default: return LostExchange::final;
    }
}

[[noreturn]] void fail_with(DWORD code)
{
    fail(description_of(code) + u" (WinHTTP error " + integer_to_text(code) + u")", lost_exchange(code));
}

[[noreturn]] void fail_with_last_error()
{
    fail_with(GetLastError());
}

// A header line that would end early would let a value inject headers.
std::u16string header_lines(const HttpRequest& request)
{
    std::u16string lines;
    for (const auto& [name, value] : request.headers) {
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            fail(u"the header " + utf8_to_utf16(name) + u" holds a line break");
        lines += utf8_to_utf16(name) + u": " + utf8_to_utf16(value) + u"\r\n";
    }
    return lines;
}

struct UrlParts {
    bool secure = false;
    INTERNET_PORT port = 0;
    std::u16string host;
    std::u16string path_and_query;
};

UrlParts crack(const std::u16string& url)
{
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(wide(url), static_cast<DWORD>(url.size()), 0, &parts)) fail_with_last_error();
    UrlParts out;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out.port = parts.nPort;
    out.host.assign(reinterpret_cast<const char16_t*>(parts.lpszHostName), parts.dwHostNameLength);
    out.path_and_query.assign(reinterpret_cast<const char16_t*>(parts.lpszUrlPath), parts.dwUrlPathLength);
    out.path_and_query.append(reinterpret_cast<const char16_t*>(parts.lpszExtraInfo), parts.dwExtraInfoLength);
    if (out.path_and_query.empty()) out.path_and_query = u"/";
    return out;
}

// Before Windows 8.1 a session cannot follow the system proxy by itself:
// the user's settings (automatic detection, a script, a named proxy) are
// applied to each request.
void apply_user_proxy(HINTERNET session, HINTERNET request, const std::u16string& url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&user)) return;
    const GlobalText auto_config_url(user.lpszAutoConfigUrl), proxy(user.lpszProxy), bypass(user.lpszProxyBypass);
    if (user.fAutoDetect || auto_config_url) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = auto_config_url ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        options.lpszAutoConfigUrl = auto_config_url.get();
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO found{};
        if (WinHttpGetProxyForUrl(session, wide(url), &options, &found)) {
            const GlobalText found_proxy(found.lpszProxy), found_bypass(found.lpszProxyBypass);
            WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &found, sizeof found);
            return;
        }
    }
    if (proxy) {
        WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(), bypass.get()};
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &named, sizeof named);
    }
}

void set_option(HINTERNET handle, DWORD option, DWORD value)
{
    if (!WinHttpSetOption(handle, option, &value, sizeof value)) fail_with_last_error();
}

DWORD status_code(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        fail_with_last_error();
    return status;
}

// The headers of the final answer (WinHTTP keeps only those), status line
// skipped.
std::vector<std::pair<std::string, std::string>> answer_headers(HINTERNET request)
{
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    std::u16string raw(size / sizeof(char16_t) + 1, u'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    raw.resize(size / sizeof(char16_t));
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string text = utf16_to_utf8(raw);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.substr(0, 5) == "HTTP/") continue;
        if (const auto colon = line.find(':'); colon != std::string_view::npos)
            headers.emplace_back(trim_blanks_and_line_ends(line.substr(0, colon)),
                                 trim_blanks_and_line_ends(line.substr(colon + 1)));
    }
    return headers;
}

struct EventCloser {
    void operator()(HANDLE event) const noexcept { CloseHandle(event); }
};
using Event = std::unique_ptr<void, EventCloser>;

Event new_event()
{
    Event event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) fail(windows_error_text(GetLastError()));
    return event;
}

// What an exchange's status callback tells the thread that waits for it.
// WinHTTP writes into `chunk` and reads `body` while a step is under way,
// and calls back until the request handle's closing, which may come after
// the caller has left a cut exchange: the callback owns a share of it
// until then.
struct ExchangeState {
    Event step_done = new_event();
    std::mutex mutex;
    DWORD error = 0;
    DWORD count = 0;  // bytes available, or read
    std::string body;
    std::vector<char> chunk;

    void finish(DWORD error_code, DWORD bytes)
    {
        {
            const std::lock_guard lock(mutex);
            error = error_code;
            count = bytes;
        }
        SetEvent(step_done.get());
    }
};
using StateShare = std::shared_ptr<ExchangeState>;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length)
{
    auto* share = reinterpret_cast<StateShare*>(context);
    if (!share) return;
    ExchangeState& state = **share;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: state.finish(0, 0); break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: state.finish(0, *static_cast<const DWORD*>(information)); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: state.finish(0, length); break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        state.finish(static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError, 0);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: delete share; break;
    default: break;
    }
}

constexpr DWORD notified = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

// The stop is read between short waits rather than heard through a
// std::stop_callback: with mingw-w64's GCC 12, a callback destroyed while
// another thread's request_stop runs it can wait for ever.
constexpr std::chrono::milliseconds stop_reading_interval{20};

// One request on an asynchronous session: each step is started, then
// waited for, the stop and the end of the whole exchange's time heeded
// meanwhile. Either ends the exchange there, however far it got, and its
// request handle is closed as it goes. Windows then cancels the step under
// way and closes its connection; Wine 8 lets a step already on the network
// run to its own timeout on a thread of its own, calling back into the
// state it shares, and nothing waits for it.
class AsyncExchange {
public:
    AsyncExchange(HINTERNET connection, const std::u16string& method, const std::u16string& path, bool secure,
                  const HttpRequest& request)
        : state_(std::make_shared<ExchangeState>()),
          stop_(request.stop),
          deadline_(std::chrono::steady_clock::now() + request.total_limit)
    {
        // The path is sent as built: its segments are already percent-encoded.
        request_.reset(WinHttpOpenRequest(
            connection, wide(method), wide(path), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
            (secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
        if (!request_) fail_with_last_error();
        auto share = std::make_unique<StateShare>(state_);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share.get());
        if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
            fail_with_last_error();
        if (WinHttpSetStatusCallback(request_.get(), on_status, notified, 0) == WINHTTP_INVALID_STATUS_CALLBACK)
            fail_with_last_error();
        share.release();  // the callback's, until the handle closes
    }
    AsyncExchange(const AsyncExchange&) = delete;
    AsyncExchange& operator=(const AsyncExchange&) = delete;

    HINTERNET handle() const { return request_.get(); }

    void send(std::string_view body)
    {
        state_->body.assign(body);
        const DWORD size = static_cast<DWORD>(state_->body.size());
        void* optional = size ? state_->body.data() : WINHTTP_NO_REQUEST_DATA;
        await(WinHttpSendRequest(handle(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, optional, size, size, 0));
    }

    void receive_headers() { await(WinHttpReceiveResponse(handle(), nullptr)); }

    // The bytes that have arrived, waiting for some; none at the end.
    DWORD data_available() { return await(WinHttpQueryDataAvailable(handle(), nullptr)); }

    // Bytes known to be there, appended to `body`.
    void read_into(std::string& body, DWORD available)
    {
        state_->chunk.resize(available);
        const DWORD read = await(WinHttpReadData(handle(), state_->chunk.data(), available, nullptr));
        body.append(state_->chunk.data(), read);
    }

private:
    // The step started by `started`, once it has completed: its byte count.
    DWORD await(BOOL started)
    {
        if (!started) fail_with_last_error();
        for (;;) {
            if (stop_.stop_requested()) fail(std::u16string(stopped_exchange_text));
            const auto left = deadline_ - std::chrono::steady_clock::now();
            if (left <= left.zero()) fail(u"the whole exchange took too long");
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<std::chrono::nanoseconds>(left, stop_reading_interval));
            switch (WaitForSingleObject(state_->step_done.get(), static_cast<DWORD>(wait.count()))) {
            case WAIT_OBJECT_0: {
                const std::lock_guard lock(state_->mutex);
                if (state_->error != 0) fail_with(state_->error);
                return state_->count;
            }
            case WAIT_TIMEOUT: break;
            default: fail_with_last_error();
            }
        }
    }

    StateShare state_;
    std::stop_token stop_;
    std::chrono::steady_clock::time_point deadline_;
    Internet request_;
};

std::string read_body(AsyncExchange& exchange, std::size_t max_body_bytes)
{
    std::string body;
    DWORD announced = 0;
    DWORD size = sizeof announced;
    if (WinHttpQueryHeaders(exchange.handle(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX)) {
        if (announced > max_body_bytes) fail(body_too_large_text(max_body_bytes));
        body.reserve(announced);
    }
    for (;;) {
        const DWORD available = exchange.data_available();
        if (available == 0) return body;
        if (available > max_body_bytes - body.size()) fail(body_too_large_text(max_body_bytes));
        exchange.read_into(body, available);
    }
}

}  // namespace

// One WinHTTP session: it keeps the connections to each host alive and
// shares them between the transports made with this cache. It is
// asynchronous, so that an exchange can be cut off while it waits.
struct HttpConnectionCache::Share {
    Internet session;
    bool proxy_per_request = false;
    // Finds the user's proxy for each request: its lookup is synchronous.
    Internet proxy_session;
};

HttpConnectionCache::HttpConnectionCache() : share_(std::make_unique<Share>())
{
    const auto open = [](DWORD access, DWORD flags) {
        return Internet(WinHttpOpen(L"importador", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags));
    };
    share_->session = open(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_FLAG_ASYNC);
    if (!share_->session) {
        share_->proxy_per_request = true;
        share_->session = open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_FLAG_ASYNC);
        if (share_->session) share_->proxy_session = open(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, 0);
    }
    if (!share_->session || (share_->proxy_per_request && !share_->proxy_session)) fail_with_last_error();
}

HttpConnectionCache::~HttpConnectionCache() = default;

// WinHTTP needs no handle per client: every exchange opens its request on
// the shared session.
struct HttpTransport::Handle { };

HttpTransport::HttpTransport(std::shared_ptr<HttpConnectionCache> cache)
    : cache_(std::move(cache)), handle_(std::make_unique<Handle>())
{
}

HttpTransport::~HttpTransport() = default;
HttpTransport::HttpTransport(HttpTransport&& other) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&& other) noexcept = default;

HttpResult HttpTransport::perform(const HttpRequest& request)
{
    if (request.stop.stop_requested()) fail(std::u16string(stopped_exchange_text));
    const std::u16string headers = header_lines(request);
    const std::u16string url = utf8_to_utf16(request.url);
    const UrlParts parts = crack(url);
    HINTERNET session = cache_->share_->session.get();

    const Internet connection(WinHttpConnect(session, wide(parts.host), parts.port, 0));
    if (!connection) fail_with_last_error();
    AsyncExchange exchange(connection.get(), utf8_to_utf16(request.method), parts.path_and_query, parts.secure,
                           request);

    const int timeout = static_cast<int>(std::min<long long>(request.timeout.count(), INT_MAX));
    if (!WinHttpSetTimeouts(exchange.handle(), timeout, timeout, timeout, timeout)) fail_with_last_error();
    // Waiting for the answer's headers has a limit of its own (90 s unless
    // set), apart from the receive timeout above.
    set_option(exchange.handle(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(timeout));
    set_option(exchange.handle(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, 10);
    if (cache_->share_->proxy_per_request)
        apply_user_proxy(cache_->share_->proxy_session.get(), exchange.handle(), url);
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(exchange.handle(), wide(headers), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        fail_with_last_error();

    exchange.send(request.body);
    exchange.receive_headers();
    HttpResult result;
    result.status = static_cast<long>(status_code(exchange.handle()));
    result.headers = answer_headers(exchange.handle());
    result.body = read_body(exchange, request.max_body_bytes);
    return result;
}
