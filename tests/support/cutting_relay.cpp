/*
 * A TLS relay for tests that sits between an HTTPS client and the service and breaks chosen
 * exchanges on purpose. It makes its own CA and certificate, listens on a loopback port, and an
 * acceptor thread starts one thread per client connection. Each such thread reads HTTP/1.1
 * requests and asks decide() which fault applies under the rules set through fault(), cut_every()
 * and reset_next_connections(). It then forwards the request over a kept TLS connection to the
 * service, answers 503 itself, drops the request or writes a truncated answer. Each exchange is
 * recorded under the state's mutex for exchanges(), and SocketWatch lets the destructor wake every
 * blocked socket so that all threads can be joined.
 */
#include "support/cutting_relay.h"

#include "support/loopback_socket.h"
#include "support/temp_dir.h"
#include "tools/service_certificate.h"
#include "util/ascii_text.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Lets unique_ptr release OpenSSL and getaddrinfo objects through their own free function, given
// as a template value so the deleter holds no state.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const noexcept { Free(p); }
};
using SslContext = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Deleter<SSL_free>>;
using AddressList = std::unique_ptr<addrinfo, Deleter<freeaddrinfo>>;

// The link went down or broke the protocol, or the relay is stopping: the
// connection's thread ends.
struct LinkEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The service could not be reached or answered nonsense: the client gets a
// 502, as from any gateway.
struct ServiceFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string tls_error_text()
{
    // Takes the oldest queued OpenSSL error and clears the rest; with nothing queued the failure
    // came from the system call beneath, so errno's text is used.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::strerror(errno);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string decimal(long long value)
{
    // 24 characters hold any long long: the longest, -9223372036854775808, takes 20.
    char text[24];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <typename Number> std::optional<Number> parse_number(std::string_view text, int base = 10)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be the number: "12x", "" and a value out of Number's range all give
    // nullopt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A peer gone while the relay writes must fail that write, not end the
// test program: SIGPIPE blocked on the thread turns it into EPIPE.
void refuse_broken_pipe_signal()
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The mask is per thread, so the acceptor and each connection thread call this for themselves.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

// Every socket a relay thread may block on, so that stopping wakes each
// blocked accept, read, write or handshake at once.
class SocketWatch {
public:
    // False once stopping: the caller must not start waiting on it.
    bool add(int fd)
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        fds_.insert(fd);
        return true;
    }
    void remove(int fd)
    {
        std::lock_guard lock(mutex_);
        fds_.erase(fd);
    }
    bool stopping() const
    {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    // stopping_ is set under the same lock as add, so a socket added after this is refused instead
    // of escaping the shutdown. SHUT_RDWR wakes calls blocked on each socket while leaving its
    // descriptor open for its owner.
    void stop()
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }

private:
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::set<int> fds_;
};

// A socket watched for as long as it is open.
class WatchedSocket {
public:
    WatchedSocket(SocketWatch& watch, LoopbackSocket socket) : watch_(watch), socket_(std::move(socket))
    {
        // Refusing here makes a thread that starts late end at once rather than block on a socket
        // that stop() has already passed over.
        if (!watch_.add(socket_.fd())) throw LinkEnded("the relay is stopping");
    }
    // The body runs before the socket member is destroyed, so the descriptor leaves the set before
    // it closes and stop() cannot shut down a reused number.
    ~WatchedSocket() { watch_.remove(socket_.fd()); }
    WatchedSocket(const WatchedSocket&) = delete;
    WatchedSocket& operator=(const WatchedSocket&) = delete;
    int fd() const { return socket_.fd(); }

private:
    SocketWatch& watch_;
    LoopbackSocket socket_;
};

void send_at_once(int fd)
{
    const int on = 1;
    // Disables Nagle's delay so that small writes such as a cut answer leave at once; a failure
    // here is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One TLS connection, with what was read past the message taken so far.
class TlsLink {
public:
    TlsLink(SocketWatch& watch, LoopbackSocket socket, SSL_CTX* context)
        : socket_(watch, std::move(socket)), ssl_(SSL_new(context))
    {
        // The TLS state reads and writes the watched socket directly, so a shutdown from stop()
        // also ends a blocked SSL call.
        if (!ssl_ || SSL_set_fd(ssl_.get(), socket_.fd()) != 1) throw LinkEnded("TLS: " + tls_error_text());
    }

    SSL* ssl() const { return ssl_.get(); }
    int fd() const { return socket_.fd(); }

    bool accept()
    {
        ERR_clear_error();
        // Errors are cleared first so tls_error_text reports this call's failure; a failed
        // handshake returns false and serve ends the connection quietly.
        return SSL_accept(ssl_.get()) == 1;
    }

    void connect()
    {
        ERR_clear_error();
        if (SSL_connect(ssl_.get()) != 1) throw ServiceFailed("TLS handshake with the service: " + tls_error_text());
    }

    // A message's head up to its empty line; nullopt when the peer closed
    // before sending a byte of it.
    std::optional<std::string> read_head()
    {
        // The size check runs before each fill, so the buffer may pass 64 KiB by up to one 16 KiB
        // read before the head is refused.
        constexpr std::size_t limit = 64 * 1024;
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (buffer_.size() > limit) throw LinkEnded("a message head over 64 KiB");
            if (!fill()) {
                if (buffer_.empty()) return std::nullopt;
                throw LinkEnded("the connection closed inside a message head");
            }
        }
        // The blank line is included; bytes past it stay in buffer_ for the body or the next
        // message.
        return take(end + 4);
    }

    std::string read_line()
    {
        std::size_t end;
        while ((end = buffer_.find("\r\n")) == std::string::npos)
            if (!fill()) throw LinkEnded("the connection closed inside a line");
        // The line is taken with its CRLF and then cut back, so the CRLF never reaches the caller.
        std::string line = take(end + 2);
        line.resize(end);
        return line;
    }

    std::string read_exactly(std::size_t count)
    {
        while (buffer_.size() < count)
            if (!fill()) throw LinkEnded("the connection closed inside a body");
        return take(count);
    }

    std::string read_to_end()
    {
        // Reads until SSL_read reports close or an error; both count as the end of the body.
        while (fill()) { }
        return take(buffer_.size());
    }

    void write(std::string_view bytes)
    {
        if (bytes.empty()) return;
        ERR_clear_error();
        // The context never enables partial writes, so a positive return means every byte was
        // written.
        if (SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) <= 0)
            throw LinkEnded("write: " + tls_error_text());
    }

    // close_notify, then the end of our side, then what the peer still
    // sends until it closes too: the peer reads every byte written before
    // the close instead of a reset that may overtake them.
    void close_cleanly()
    {
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
        ::shutdown(socket_.fd(), SHUT_WR);
        // The peer gets at most 2 s to close its side before the link is dropped anyway.
        const auto until = Clock::now() + std::chrono::seconds(2);
        char discarded[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd waiting{.fd = socket_.fd(), .events = POLLIN, .revents = 0};
            // A timeout, a poll error or the peer's close ends the wait; the bytes read meanwhile
            // are raw TCP and are thrown away unparsed.
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return;
            if (::recv(socket_.fd(), discarded, sizeof discarded, 0) <= 0) return;
        }
    }

private:
    bool fill()
    {
        char chunk[16 * 1024];
        ERR_clear_error();
        // False on close, on error or after a stop's shutdown; each caller decides whether that is
        // a clean end or a broken message.
        const int n = SSL_read(ssl_.get(), chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    std::string take(std::size_t count)
    {
        std::string taken = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return taken;
    }

    WatchedSocket socket_;  // first: it outlives the TLS state using it
    Ssl ssl_;
    std::string buffer_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request's or an answer's head.
struct HttpHead {
    std::string start_line;
    Headers headers;

    std::optional<std::string> header(std::string_view name) const
    {
        // The first header whose name matches, ignoring ASCII case; later duplicates are not seen.
        for (const auto& [key, value] : headers)
            if (equal_ignoring_ascii_case(key, name)) return value;
        return std::nullopt;
    }
    bool header_holds(std::string_view name, std::string_view token) const
    {
        std::optional<std::string> value = header(name);
        // A case-blind substring test, so "Keep-Alive, Close" holds "close" and "gzip, chunked"
        // holds "chunked".
        return value && ascii_lower(*value).find(ascii_lower(token)) != std::string::npos;
    }
};

HttpHead parse_head(const std::string& text)
{
    HttpHead head;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", at);
        // Stops at the first empty line, or at text with no further CRLF.
        if (end == std::string::npos || end == at) break;
        const std::string_view line(text.data() + at, end - at);
        at = end + 2;
        if (head.start_line.empty()) {
            head.start_line = line;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) throw LinkEnded("a header line without a colon");
        // Name and value are trimmed of blanks, and repeated names are all kept in order.
        head.headers.emplace_back(trim_blanks(line.substr(0, colon)), trim_blanks(line.substr(colon + 1)));
    }
    return head;
}

// Headers of one hop, which a relay never passes on.
bool hop_by_hop(std::string_view name)
{
    // The relay writes framing and Host afresh for each side: it sends its own Content-Length and
    // the service's host. Expect is dropped because the relay answers 100 Continue itself and
    // forwards only whole bodies.
    for (std::string_view hop : {"connection", "keep-alive", "proxy-connection", "te", "trailer", "transfer-encoding",
                                 "upgrade", "content-length", "host", "expect"})
        if (equal_ignoring_ascii_case(name, hop)) return true;
    return false;
}

std::string read_chunked(TlsLink& link)
{
    std::string body;
    for (;;) {
        const std::string line = link.read_line();
        // Chunk extensions after ';' are ignored and the size is hexadecimal: "1a;x=y" gives 26
        // bytes.
        const std::string_view size_text = trim_blanks(std::string_view(line).substr(0, line.find(';')));
        const std::optional<std::size_t> size = parse_number<std::size_t>(size_text, 16);
        if (!size) throw LinkEnded("a chunk size that is no number: " + line);
        if (*size == 0) {
            // Trailer lines up to the empty one are read and discarded.
            while (!link.read_line().empty()) { }  // trailers
            return body;
        }
        body += link.read_exactly(*size);
        // The line after the data must be empty; anything else means the data ran past its stated
        // size.
        if (!link.read_line().empty()) throw LinkEnded("a chunk longer than its size");
    }
}

// A body framed by Content-Length or chunked; nullopt for one that runs to
// the connection's end.
std::optional<std::string> read_framed_body(TlsLink& link, const HttpHead& head)
{
    // Chunked framing wins when both headers are present.
    if (head.header_holds("Transfer-Encoding", "chunked")) return read_chunked(link);
    if (std::optional<std::string> length = head.header("Content-Length")) {
        const std::optional<std::size_t> size = parse_number<std::size_t>(*length);
        // Sizes above 1 GiB or that are no plain number end the link rather than start a huge
        // read.
        if (!size || *size > (std::size_t{1} << 30)) throw LinkEnded("a Content-Length of " + *length);
        return link.read_exactly(*size);
    }
    return std::nullopt;
}

struct Request {
    std::string method;
    std::string target;  // as on the request line
    std::string path;  // no leading "/", no query
    HttpHead head;
    std::string body;
    bool close_after = false;
};

std::optional<Request> read_request(TlsLink& link)
{
    std::optional<std::string> head_text = link.read_head();
    if (!head_text) return std::nullopt;
    Request request;
    request.head = parse_head(*head_text);
    const std::string& line = request.head.start_line;
    const std::size_t first_space = line.find(' ');
    const std::size_t last_space = line.rfind(' ');
    // Two distinct spaces are needed: "GET /x?y=1 HTTP/1.1" gives method GET, target "/x?y=1",
    // path "x" and version HTTP/1.1.
    if (first_space == std::string::npos || last_space == first_space) throw LinkEnded("a request line: " + line);
    request.method = line.substr(0, first_space);
    request.target = line.substr(first_space + 1, last_space - first_space - 1);
    const std::string version = line.substr(last_space + 1);
    request.path = request.target.substr(0, request.target.find('?'));
    if (request.path.starts_with('/')) request.path.erase(0, 1);
    // HTTP/1.0 closes by default unless the client asks to keep the connection.
    request.close_after = request.head.header_holds("Connection", "close") ||
                          (version == "HTTP/1.0" && !request.head.header_holds("Connection", "keep-alive"));
    const bool has_body = request.head.header("Content-Length") || request.head.header("Transfer-Encoding");
    // The client holds back its body until it sees 100 Continue; the relay sends it itself because
    // it needs the whole body before deciding and forwarding.
    if (has_body && request.head.header_holds("Expect", "100-continue")) link.write("HTTP/1.1 100 Continue\r\n\r\n");
    // A request with neither length nor chunks has no body; unlike an answer, it is never read to
    // the connection's end.
    request.body = read_framed_body(link, request.head).value_or("");
    return request;
}

struct Answer {
    int status = 0;
    std::string status_line;
    Headers headers;  // of the answer, hop-by-hop ones left out
    std::string body;
    bool bodiless = false;  // a HEAD's, 204's or 304's: no Content-Length of ours
    bool service_closes = false;
};

Answer made_answer(int status, std::string_view reason, Headers headers, std::string body)
{
    // Used for the answers the relay gives on its own, 503 when busy and 502 when the service
    // fails, always as plain UTF-8 text.
    Answer answer;
    answer.status = status;
    answer.status_line = "HTTP/1.1 " + decimal(status) + " " + std::string(reason);
    answer.headers = std::move(headers);
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = std::move(body);
    return answer;
}

std::string head_text(const Answer& answer, bool close_after)
{
    std::string text = answer.status_line + "\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    // The length is counted from the body held in full, since the body is always sent in one piece
    // even when the service chunked it.
    if (!answer.bodiless) text += "Content-Length: " + decimal(static_cast<long long>(answer.body.size())) + "\r\n";
    if (close_after) text += "Connection: close\r\n";
    return text + "\r\n";
}

// Where the service is, from its base URL.
struct ServiceAddress {
    std::string host;
    std::string port;
    std::string base_path;  // starts and ends with "/"
    std::string host_header;
};

ServiceAddress service_address(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (!std::string_view(url).starts_with(scheme)) throw std::runtime_error("relay: not an HTTPS URL: " + url);
    const std::string rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    ServiceAddress address;
    address.host_header = rest.substr(0, slash);
    address.base_path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!address.base_path.ends_with('/')) address.base_path += '/';
    const std::string& authority = address.host_header;
    // For a bracketed address host_end points just past ']'; otherwise it is the last ':', or npos
    // when there is none, which takes the whole authority as host.
    const std::size_t host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.rfind(':');
    address.host = authority.substr(0, host_end);
    address.port = host_end < authority.size() ? authority.substr(host_end + 1) : "443";
    if (address.host.starts_with('[')) address.host = address.host.substr(1, address.host.size() - 2);
    // The port has to parse as a number, so "host:abc" is refused here.
    if (address.host.empty() || !parse_number<int>(address.port)) throw std::runtime_error("relay: no host in " + url);
    return address;
}

// A rule applies its fault from its first-th matching request on for times requests; a negative
// times never runs out, and seen counts the matches so far.
struct Rule {
    std::string prefix;
    RelayFault fault;
    int first;
    int times;
    int seen = 0;
};

}  // namespace

struct CuttingRelay::State {
    RelayOptions options;
    ServiceAddress service;
    TempDir directory;
    fs::path ca_file;
    SslContext client_side;  // ours, as the client's server
    SslContext service_side;  // ours, as the service's client
    int port = 0;
    SocketWatch watch;

    mutable std::mutex mutex;  // the rules and the record
    std::vector<Rule> rules;
    int resets_pending = 0;
    // Zero turns off cutting every n-th exchange.
    int cut_period = 0;
    long long counted_for_cuts = 0;
    std::chrono::seconds retry_after{1};
    int connections_accepted = 0;
    std::vector<RelayedExchange> record;

    struct Connection {
        std::atomic<bool> done{false};
        std::thread thread;
    };
    std::list<Connection> connections;  // the acceptor's alone while it runs
    std::thread acceptor;

    // The URL is parsed at once, so a bad one fails construction before any thread starts.
    explicit State(RelayOptions o) : options(std::move(o)), service(service_address(options.upstream_base_url)) { }

    void prepare_tls()
    {
        // The relay's own certificate and key are written to its directory because the server
        // context below loads them from files.
        const ServiceCertificate own = make_service_certificate();
        ca_file = directory / "ca.pem";
        write_file_bytes(ca_file, own.ca_pem);
        write_file_bytes(directory / "relay.pem", own.certificate_pem);
        write_file_bytes(directory / "relay.key", own.private_key_pem);

        client_side.reset(SSL_CTX_new(TLS_server_method()));
        if (!client_side ||
            SSL_CTX_use_certificate_chain_file(client_side.get(), (directory / "relay.pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(client_side.get(), (directory / "relay.key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("relay: its certificate: " + tls_error_text());

        service_side.reset(SSL_CTX_new(TLS_client_method()));
        if (!service_side) throw std::runtime_error("relay: " + tls_error_text());
        // The handshake with the service fails unless its certificate verifies; the name or IP it
        // must match is set per connection in connect_to_service.
        SSL_CTX_set_verify(service_side.get(), SSL_VERIFY_PEER, nullptr);
        const int loaded =
            options.upstream_ca_file.empty()
                ? SSL_CTX_set_default_verify_paths(service_side.get())
                : SSL_CTX_load_verify_locations(service_side.get(), options.upstream_ca_file.c_str(), nullptr);
        // With no CA file given, the system's default trust store is used.
        if (loaded != 1) throw std::runtime_error("relay: the service's CA: " + tls_error_text());
    }

    void listen(LoopbackSocket& listener)
    {
        // Port 0 lets the system choose, and getsockname reads back the port it picked.
        auto address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::listen(listener.fd(), 64) != 0)
            throw std::runtime_error(std::string("relay: listen on loopback: ") + std::strerror(errno));
        port = ntohs(address.sin_port);
    }

    void accept_loop(WatchedSocket& listener)
    {
        refuse_broken_pipe_signal();
        for (;;) {
            const int accepted = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            // stop() shuts the listener down, which wakes accept4; a connection accepted in that
            // same moment is closed instead of served.
            if (watch.stopping()) {
                if (accepted >= 0) ::close(accepted);
                return;
            }
            // Any other accept failure is simply retried.
            if (accepted < 0) continue;
            send_at_once(accepted);
            // Finished threads are joined and dropped here; done is the thread's last step, so
            // join waits only for it to return.
            std::erase_if(connections, [](Connection& c) {
                if (!c.done) return false;
                c.thread.join();
                return true;
            });
            int number;
            {
                std::lock_guard lock(mutex);
                number = ++connections_accepted;
            }
            // std::list keeps each Connection at a fixed address while others are erased, which
            // the reference captured by its thread depends on.
            Connection& connection = connections.emplace_back();
            try {
                connection.thread =
                    std::thread([this, &connection, number, socket = LoopbackSocket(accepted)]() mutable {
                        try {
                            serve(std::move(socket), number);
                        } catch (const std::exception&) {
                            // The connection ends; the client sees it closed.
                        }
                        connection.done = true;
                    });
            } catch (const std::system_error&) {
                connections.pop_back();  // no thread to be had: the client sees its connection closed
            }
        }
    }

    // The rules' choice for one exchange, recorded at once. Returns its
    // place in the record.
    std::pair<RelayFault, std::size_t> decide(const Request& request, int connection)
    {
        // Every matching rule counts the request, even after an earlier rule has chosen, so each
        // rule counts only its own prefix. The first rule added that is within its window wins:
        // fault("api/", busy, 2, 2) picks the 2nd and 3rd api/ requests, where 2 <= n < 4.
        std::lock_guard lock(mutex);
        std::optional<RelayFault> chosen;
        for (Rule& rule : rules) {
            if (!request.path.starts_with(rule.prefix)) continue;
            const int occurrence = ++rule.seen;
            if (!chosen && occurrence >= rule.first && (rule.times < 0 || occurrence < rule.first + rule.times))
                chosen = rule.fault;
        }
        ++counted_for_cuts;
        // The every-n-th counter advances on every exchange, ruled or not, but an exchange a rule
        // has already chosen is never cut.
        if (!chosen && cut_period > 0 && counted_for_cuts % cut_period == 0) chosen = RelayFault::cut_answer;
        const RelayFault fault = chosen.value_or(RelayFault::pass);
        // The status stays 0 until note_status fills it in, and stays 0 for a dropped request.
        record.push_back({request.method, request.path, fault, 0, connection, Clock::now()});
        return {fault, record.size() - 1};
    }

    void note_status(std::size_t exchange, int status)
    {
        std::lock_guard lock(mutex);
        record[exchange].status = status;
    }

    bool take_reset(int connection)
    {
        std::lock_guard lock(mutex);
        if (resets_pending == 0) return false;
        --resets_pending;
        // Recorded with an empty method and path, since no request is ever read on such a
        // connection.
        record.push_back({"", "", RelayFault::reset_handshake, 0, connection, Clock::now()});
        return true;
    }

    void serve(LoopbackSocket socket, int connection)
    {
        refuse_broken_pipe_signal();
        // A pending reset is taken before any TLS, so this connection never starts a handshake on
        // the relay's side.
        if (take_reset(connection)) return reset_in_handshake(std::move(socket));
        TlsLink client(watch, std::move(socket), client_side.get());
        // A client whose handshake fails is just let go, with nothing recorded.
        if (!client.accept()) return;
        std::optional<TlsLink> service_link;  // opened at the first exchange forwarded
        for (;;) {
            std::optional<Request> request = read_request(client);
            if (!request) return;
            const auto [fault, exchange] = decide(*request, connection);
            // Nothing is sent back and nothing is forwarded, so the client sees an empty reply and
            // the service never sees the request.
            if (fault == RelayFault::drop_request) return client.close_cleanly();
            Answer answer;
            if (fault == RelayFault::busy) {
                answer = made_answer(503, "Service Unavailable", {{"Retry-After", decimal(busy_seconds())}},
                                     "busy, try again later\n");
            } else {
                try {
                    answer = forward(*request, service_link);
                } catch (const ServiceFailed& failure) {
                    // The service connection is dropped after a failure, so the next exchange on
                    // this client connection opens a new one.
                    service_link.reset();
                    answer = made_answer(502, "Bad Gateway", {}, std::string("relay: ") + failure.what() + "\n");
                }
                // The service said it would close, so the next exchange must not reuse this
                // connection.
                if (answer.service_closes) service_link.reset();
            }
            // The status is noted before writing, so a cut exchange still records the status the
            // service gave.
            note_status(exchange, answer.status);
            if (fault == RelayFault::cut_answer) return write_cut(client, answer);
            client.write(head_text(answer, request->close_after) + answer.body);
            // Otherwise the loop waits for the client's next request on the same connection.
            if (request->close_after) return client.close_cleanly();
        }
    }

    // The client is inside its handshake once its hello has arrived: a
    // reset then is a handshake broken off, not a connection refused.
    void reset_in_handshake(LoopbackSocket socket)
    {
        WatchedSocket watched(watch, std::move(socket));
        // Waits up to 10 s for the client's hello to arrive.
        pollfd hello{.fd = watched.fd(), .events = POLLIN, .revents = 0};
        ::poll(&hello, 1, 10000);
        const linger abort_at_close{.l_onoff = 1, .l_linger = 0};
        // A linger time of zero makes the socket's close send a reset instead of an orderly end.
        setsockopt(watched.fd(), SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
    }

    // The head with the true Content-Length and half the body, at least a
    // byte short; an answer without a body is cut inside its head.
    static void write_cut(TlsLink& client, const Answer& answer)
    {
        // With a 1000-byte body the head announces 1000 and 500 bytes follow, which libcurl
        // reports as "500 bytes remaining"; even a 1-byte body sends none.
        const std::string head = head_text(answer, false);
        if (answer.body.empty())
            client.write(std::string_view(head).substr(0, head.size() / 2));
        else
            client.write(head + answer.body.substr(0, answer.body.size() / 2));
        client.close_cleanly();
    }

    long long busy_seconds() const
    {
        std::lock_guard lock(mutex);
        return retry_after.count();
    }

    // The exchange with the service, once more on a new connection when a
    // kept one turns out closed before any answer: the service may have
    // closed it while it was idle.
    Answer forward(const Request& request, std::optional<TlsLink>& link)
    {
        // The request text is built once, so a retry sends exactly the same bytes.
        const std::string sent = service_request_text(request);
        if (link) {
            if (std::optional<Answer> answer = exchange(*link, sent, request)) return *answer;
            // A kept link that failed the write or closed before any answer is replaced, and the
            // request gets one more try on a new connection.
            link.reset();
        }
        connect_to_service(link);
        if (std::optional<Answer> answer = exchange(*link, sent, request)) return *answer;
        // A new connection closing without an answer is not retried again; the client then gets a
        // 502.
        throw ServiceFailed("the service closed the connection without answering");
    }

    // nullopt when the connection was found closed before a byte of the
    // answer came back.
    std::optional<Answer> exchange(TlsLink& link, const std::string& sent, const Request& request)
    {
        try {
            link.write(sent);
        } catch (const LinkEnded&) {
            // While stopping, the error passes through so the thread ends instead of writing a 502
            // to a client that is going away.
            if (watch.stopping()) throw;
            return std::nullopt;
        }
        try {
            return read_answer(link, request);
        } catch (const LinkEnded& ended) {
            if (watch.stopping()) throw;
            // A break after part of the answer arrived cannot be retried and becomes a 502.
            throw ServiceFailed(ended.what());
        }
    }

    std::string service_request_text(const Request& request) const
    {
        // The target's leading '/' is dropped, so base_path "/base/" and target "/api/x?y=1" give
        // "/base/api/x?y=1".
        const std::string_view relative = std::string_view(request.target).substr(request.target.starts_with('/'));
        std::string text = request.method + " " + service.base_path + std::string(relative) +
                           " HTTP/1.1\r\nHost: " + service.host_header + "\r\n";
        for (const auto& [name, value] : request.head.headers)
            if (!hop_by_hop(name)) text += name + ": " + value + "\r\n";
        // A chunked body goes out with a computed length, since Transfer-Encoding is left out as
        // hop-by-hop.
        if (!request.body.empty() || request.head.header("Content-Length") || request.head.header("Transfer-Encoding"))
            text += "Content-Length: " + decimal(static_cast<long long>(request.body.size())) + "\r\n";
        return text + "\r\n" + request.body;
    }

    // nullopt when the connection closed before a byte of the answer.
    std::optional<Answer> read_answer(TlsLink& link, const Request& request)
    {
        for (;;) {
            std::optional<std::string> text = link.read_head();
            if (!text) return std::nullopt;
            HttpHead head = parse_head(*text);
            Answer answer;
            answer.status_line = head.start_line;
            const std::size_t space = head.start_line.find(' ');
            // The three characters after the first space: "HTTP/1.1 503 Service Unavailable" gives
            // 503.
            const std::string_view code = std::string_view(head.start_line).substr(space + 1, 3);
            const std::optional<int> status = space == std::string::npos ? std::nullopt : parse_number<int>(code);
            if (!status) throw ServiceFailed("a status line: " + head.start_line);
            // Interim 1xx heads such as 100 Continue are skipped and the next head is read.
            if (*status / 100 == 1) continue;  // interim
            answer.status = *status;
            answer.bodiless = request.method == "HEAD" || *status == 204 || *status == 304;
            answer.service_closes = head.header_holds("Connection", "close");
            for (const auto& [name, value] : head.headers)
                if (!hop_by_hop(name)) answer.headers.emplace_back(name, value);
            if (answer.bodiless) {
                // With no body to count, the service's own Content-Length is kept so that a HEAD
                // answer still reports the size.
                if (std::optional<std::string> length = head.header("Content-Length"))
                    answer.headers.emplace_back("Content-Length", *length);
                return answer;
            }
            if (std::optional<std::string> body = read_framed_body(link, head)) {
                answer.body = std::move(*body);
            } else {
                answer.body = link.read_to_end();
                // The body ran to the connection's end, so this connection cannot serve another
                // exchange.
                answer.service_closes = true;
            }
            return answer;
        }
    }

    void connect_to_service(std::optional<TlsLink>& link)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (int error = ::getaddrinfo(service.host.c_str(), service.port.c_str(), &hints, &found); error != 0)
            throw ServiceFailed(service.host + ": " + gai_strerror(error));
        const AddressList addresses(found);
        std::string failure = "no address";
        for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
            // The link is emplaced before connect, so its socket is already watched while connect
            // blocks.
            link.emplace(watch, LoopbackSocket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol)),
                         service_side.get());
            if (::connect(link->fd(), a->ai_addr, a->ai_addrlen) != 0) {
                failure = std::strerror(errno);
                link.reset();
                continue;
            }
            // A stop that came while connecting found nothing to shut down.
            if (watch.stopping()) throw LinkEnded("the relay is stopping");
            send_at_once(link->fd());
            X509_VERIFY_PARAM* check = SSL_get0_param(link->ssl());
            // An IP literal is matched against the certificate's IP addresses; any other host is
            // checked by name and also sent as SNI.
            if (X509_VERIFY_PARAM_set1_ip_asc(check, service.host.c_str()) != 1) {
                X509_VERIFY_PARAM_set1_host(check, service.host.c_str(), 0);
                SSL_set_tlsext_host_name(link->ssl(), service.host.c_str());
            }
            link->connect();
            return;
        }
        throw ServiceFailed("connecting to " + service.host_header + ": " + failure);
    }
};

CuttingRelay::CuttingRelay(RelayOptions options) : state_(std::make_unique<State>(std::move(options)))
{
    State& s = *state_;
    s.prepare_tls();
    LoopbackSocket listener;
    s.listen(listener);
    // State sits behind unique_ptr at a fixed address, and the acceptor's lambda owns the watched
    // listener until the loop ends.
    s.acceptor = std::thread(
        [&s, watched = std::make_unique<WatchedSocket>(s.watch, std::move(listener))] { s.accept_loop(*watched); });
}

CuttingRelay::~CuttingRelay()
{
    State& s = *state_;
    // Stopping first wakes every blocked call; the acceptor is joined before the connection list
    // is walked, because that list belongs to the acceptor while it runs.
    s.watch.stop();
    if (s.acceptor.joinable()) s.acceptor.join();
    for (State::Connection& connection : s.connections) connection.thread.join();
}

std::string CuttingRelay::base_url() const
{
    return "https://127.0.0.1:" + decimal(state_->port) + "/";
}

fs::path CuttingRelay::ca_file() const
{
    return state_->ca_file;
}

void CuttingRelay::fault(std::string path_prefix, RelayFault fault, int first, int times)
{
    if (fault == RelayFault::reset_handshake)
        throw std::invalid_argument("a handshake has no path: use reset_next_connections");
    // A negative times is allowed and means the rule never runs out.
    if (first < 1 || times == 0) throw std::invalid_argument("occurrences count from 1, and at least one");
    std::lock_guard lock(state_->mutex);
    // Rules are checked in the order they were added, and the first that applies wins.
    state_->rules.push_back({std::move(path_prefix), fault, first, times});
}

void CuttingRelay::busy_retry_after(std::chrono::seconds wait)
{
    std::lock_guard lock(state_->mutex);
    state_->retry_after = wait;
}

void CuttingRelay::reset_next_connections(int count)
{
    std::lock_guard lock(state_->mutex);
    // Counts add up; each connection accepted afterwards takes one until none are left.
    state_->resets_pending += count;
}

void CuttingRelay::cut_every(int n)
{
    std::lock_guard lock(state_->mutex);
    // A negative n turns cutting off just as 0 does, and the count restarts, so the n-th exchange
    // after this call is the first one cut.
    state_->cut_period = std::max(n, 0);
    state_->counted_for_cuts = 0;
}

std::vector<RelayedExchange> CuttingRelay::exchanges() const
{
    std::lock_guard lock(state_->mutex);
    // A copy is returned under the lock, so callers can read it while connection threads keep
    // appending.
    return state_->record;
}
