/*
 * Implements the HTTP transport on libcurl. A cache holds one curl share handle through which
 * connections, name lookups and TLS sessions are reused, while each transport owns an easy handle
 * and its own multi handle. perform resets the easy handle, sets it up from the request and drives
 * it on the multi handle, whose poll a stop request wakes at once. Callbacks fill a Transfer with
 * the body, capped at the request's limit, and with the last answer's headers. Any curl failure
 * becomes a TransportError whose kind says whether sending again may help.
 */
#include "http/transport.h"

#include "http/body_limit.h"
#include "util/ascii_text.h"
#include "util/error.h"
#include "util/utf.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>

namespace {

// These deleters let unique_ptr free each curl object with its own cleanup call.
struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Every failure made here is final unless the caller names another kind.
[[noreturn]] void fail(const std::string& description, LostExchange lost = LostExchange::final)
{
    throw TransportError(utf8_to_utf16(description), lost);
}

// Whether the request left, and whether sending it again may work. A
// certificate the check refuses is final: nothing on the link will mend it.
LostExchange lost_exchange(CURLcode code)
{
    switch (code) {
    // No connection was made, so the request cannot have reached the service.
    case CURLE_COULDNT_CONNECT: return LostExchange::refused;
    case CURLE_SSL_CONNECT_ERROR: return LostExchange::handshake_cut;
    // Once connected, the request may have arrived even though the answer was lost.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return LostExchange::cut;
    case CURLE_OPERATION_TIMEDOUT: return LostExchange::timed_out;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return LostExchange::name_not_found;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return LostExchange::certificate_refused;
    default: return LostExchange::final;
    }
}

void initialise_curl_once()
{
    // A function-local static runs curl_global_init once, thread-safely; its result is kept, so a
    // failed init makes every later call fail too.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) fail(curl_easy_strerror(code));
}

template <typename Value> void set(CURL* easy, CURLoption option, Value value)
{
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) fail(curl_easy_strerror(code));
}

void check(CURLMcode code)
{
    if (code != CURLM_OK) fail(curl_multi_strerror(code));
}

template <typename Value> void share(CURLSH* handle, CURLSHoption option, Value value)
{
    CURLSHcode code = curl_share_setopt(handle, option, value);
    if (code != CURLSHE_OK) fail(curl_share_strerror(code));
}

// A header line that would end early would let a value inject headers.
HeaderList header_list(const HttpRequest& request)
{
    HeaderList list;
    auto append = [&list](const std::string& line) {
        // curl_slist_append returns the same head once the list has one, or null while the old
        // list is left intact.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) fail("out of memory");
        // Released before the reset: resetting to the same pointer would free the list it is about
        // to own.
        list.release();
        list.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        // The view is three bytes long so that NUL is searched for along with CR and LF.
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            fail("the header " + name + " holds a line break");
        append(name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before a body.
    if (request.method == "POST") append("Expect:");
    return list;
}

// What the callbacks fill during one exchange.
struct Transfer {
    CURL* easy;
    std::size_t max_body_bytes;
    std::stop_token stop;
    HttpResult result;
    // Set by receive_body, since curl reports only a write error when the callback refuses bytes.
    bool body_too_large = false;
};

// Ends the exchange from within curl's own work, a long stretch of
// receiving included.
int abort_when_stopped(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Returning non-zero makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::size_t receive_body(char* data, std::size_t, std::size_t size, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string& body = transfer.result.body;
    // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 100, a
    // body of 90 and a chunk of 20, 20 > 10: the flag is set and 0 refuses the chunk.
    if (size > transfer.max_body_bytes - body.size()) {
        transfer.body_too_large = true;
        return 0;
    }
    // Reserved once, on the first chunk, and capped at the limit, so an inflated announced length
    // cannot make it reserve more.
    if (body.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0)
            body.reserve(std::min(static_cast<std::size_t>(announced), transfer.max_body_bytes));
    }
    body.append(data, size);
    return size;
}

// Redirects and interim answers each start with a status line; only the
// headers of the last answer are kept.
std::size_t receive_header(char* data, std::size_t, std::size_t size, void* user)
{
    auto& headers = static_cast<Transfer*>(user)->result.headers;
    std::string_view line(data, size);
    if (line.substr(0, 5) == "HTTP/") {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(trim_blanks_and_line_ends(line.substr(0, colon)),
                             trim_blanks_and_line_ends(line.substr(colon + 1)));
    }
    return size;
}

// The exchange on the transport's own multi handle rather than through
// curl_easy_perform, so that a stop wakes its wait for the network at once
// instead of at the next progress call, up to a second later. Removing the
// handle midway closes its connection.
CURLcode run_exchange(CURLM* multi, CURL* easy, const std::stop_token& stop)
{
    check(curl_multi_add_handle(multi, easy));
    struct Removal {
        CURLM* multi;
        CURL* easy;
        // Removes the handle on every way out, a thrown check included.
        ~Removal() { curl_multi_remove_handle(multi, easy); }
    } removal{multi, easy};
    // When the stop was already requested, this runs at once, and the loop returns before polling.
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
        if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
        int running = 0;
        check(curl_multi_perform(multi, &running));
        if (running == 0) break;
        // Waits at most one second; network activity or a wakeup ends the wait sooner.
        check(curl_multi_poll(multi, nullptr, 0, 1000, nullptr));
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    // Reached only if no completion message names this handle.
    return CURLE_FAILED_INIT;
}

}  // namespace

struct HttpConnectionCache::Share {
    std::unique_ptr<CURLSH, ShareDeleter> handle;
};

HttpConnectionCache::HttpConnectionCache() : share_(std::make_unique<Share>())
{
    initialise_curl_once();
    share_->handle.reset(curl_share_init());
    if (!share_->handle) fail("out of memory");
    // One thread at a time (a run hands ger_API between its threads, never
    // sharing it): the share needs no lock callbacks.
    share(share_->handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    // Sharing these lets transports made with one cache reuse each other's connections, lookups
    // and sessions.
    share(share_->handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    share(share_->handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpConnectionCache::~HttpConnectionCache() = default;

struct HttpTransport::Handle {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    // curl writes a detailed message here when an exchange fails.
    char error_text[CURL_ERROR_SIZE];
};

HttpTransport::HttpTransport(std::shared_ptr<HttpConnectionCache> cache)
    : cache_(std::move(cache)), handle_(std::make_unique<Handle>())
{
    initialise_curl_once();
    handle_->easy.reset(curl_easy_init());
    handle_->multi.reset(curl_multi_init());
    if (!handle_->easy || !handle_->multi) fail("out of memory");
}

HttpTransport::~HttpTransport() = default;
HttpTransport::HttpTransport(HttpTransport&& other) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&& other) noexcept = default;

HttpResult HttpTransport::perform(const HttpRequest& request)
{
    CURL* easy = handle_->easy.get();
    // Options go back to their defaults; live connections and caches stay.
    curl_easy_reset(easy);
    // Cleared so that a previous exchange's message is never added to this one's failure.
    handle_->error_text[0] = '\0';
    // Lives for the whole of run_exchange; the callbacks get its address.
    Transfer transfer{easy, request.max_body_bytes, request.stop, {}, false};
    // Held until perform returns, since curl reads the list during the exchange rather than
    // copying it.
    HeaderList headers = header_list(request);

    set(easy, CURLOPT_SHARE, cache_->share_->handle.get());
    set(easy, CURLOPT_ERRORBUFFER, handle_->error_text);
    set(easy, CURLOPT_NOSIGNAL, 1L);
    set(easy, CURLOPT_URL, request.url.c_str());
    set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(easy, CURLOPT_FOLLOWLOCATION, 1L);
    set(easy, CURLOPT_MAXREDIRS, 10L);
    set(easy, CURLOPT_HTTPHEADER, headers.get());
    set(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
    set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.timeout.count() + 999) / 1000));
    set(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    set(easy, CURLOPT_WRITEFUNCTION, receive_body);
    set(easy, CURLOPT_WRITEDATA, &transfer);
    set(easy, CURLOPT_HEADERFUNCTION, receive_header);
    set(easy, CURLOPT_HEADERDATA, &transfer);
    set(easy, CURLOPT_NOPROGRESS, 0L);
    set(easy, CURLOPT_XFERINFOFUNCTION, abort_when_stopped);
    set(easy, CURLOPT_XFERINFODATA, &transfer);
    // Only a set, non-empty variable overrides the default CA store.
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) set(easy, CURLOPT_CAINFO, bundle);
    if (request.method == "GET") {
        set(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Other methods keep POST's body handling and send their own verb; POSTFIELDS points into
        // request.body, which stays alive for the whole call.
        if (request.method != "POST") set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        set(easy, CURLOPT_POST, 1L);
        set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(easy, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode code = run_exchange(handle_->multi.get(), easy, request.stop);
    // After a stop, whatever code the exchange ended with is reported as the stop.
    if (code != CURLE_OK && request.stop.stop_requested()) fail(utf16_to_utf8(std::u16string(stopped_exchange_text)));
    // One message for both routes: the callback refusing a chunk, and curl refusing an announced
    // size.
    if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
        fail(utf16_to_utf8(body_too_large_text(request.max_body_bytes)));
    if (code != CURLE_OK) {
        std::string description = curl_easy_strerror(code);
        std::string_view detail = trim_blanks_and_line_ends(handle_->error_text);
        // The buffer's detail is added only when it says more than the code's general text.
        if (!detail.empty() && detail != description) description += " (" + std::string(detail) + ")";
        fail(description, lost_exchange(code));
    }
    // The headers are already those of the last answer, as receive_header clears them at each
    // status line.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.result.status);
    return std::move(transfer.result);
}
