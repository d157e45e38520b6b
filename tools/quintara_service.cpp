#include "tools/quintara_service.h"

#include "support/temp_dir.h"
#include "tools/service_certificate.h"
#include "util/ascii_text.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr const char* people_confirmation_path = "api/operacoes-frente/updateData/PESSOA";
constexpr const char* people_path = "api/operacoes-frente/getPessoasProdutos/PESSOA/";

bool starts_with(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's size, so a text shorter than the prefix compares unequal instead
    // of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Returns -1 for any non-hex character so callers can test both digits before decoding.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX sequences and keeps a '%' not followed by two hex digits as it is; for example
// "a%2Fb" gives "a/b" and "100%" stays "100%".
std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path as the client wrote it after the base URL: no leading "/", no query.
std::string relative_path(const std::string& target)
{
    // For example "/api/getStatus?x=1" gives "api/getStatus"; when there is no '?', find returns
    // npos and the whole target is kept.
    std::string path = target.substr(0, target.find('?'));
    return path.empty() || path[0] != '/' ? path : path.substr(1);
}

// Splits on '/' before decoding, so an encoded "%2F" stays inside one segment; "10/x/5" gives
// three segments, "" gives one empty segment, and a trailing slash adds an empty last one.
std::vector<std::string> split_segments(std::string_view text)
{
    std::vector<std::string> segments;
    for (;;) {
        std::size_t slash = text.find('/');
        segments.push_back(percent_decoded(text.substr(0, slash)));
        if (slash == std::string_view::npos) return segments;
        text.remove_prefix(slash + 1);
    }
}

// Accepts only a string consumed in full: "12a", "", an out-of-range value and, for unsigned
// types, a leading '-' all give nullopt.
template <typename Number> std::optional<Number> parse_number(const std::string& text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void write_text_file(const fs::path& file, const std::string& text)
{
    // Truncates any existing file; the stream state is checked once after writing, so a failed
    // open and a failed write both throw.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// One queued answer for a path; times counts the remaining uses when positive and is -1 for the
// answer given to every request.
struct Script {
    ScriptedAnswer answer;
    int times;
};

}  // namespace

// Returns the first header, in received order, whose name matches while ignoring ASCII case.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (equal_ignoring_ascii_case(key, name)) return value;
    return std::nullopt;
}

struct QuintaraService::State {
    ServiceOptions options;
    Catalogue catalogue;
    // Filled only when neither a certificate file nor a certificate directory was given.
    std::optional<TempDir> owned_directory;
    // Empty unless a certificate was generated.
    fs::path ca_file;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;  // held answers go at once
    // Queues keyed by relative path, with counted answers first in insertion order and at most one
    // every-request answer at the back; script keeps this order.
    std::map<std::string, std::deque<Script>> scripts;
    // Checked in insertion order, so the first matching prefix wins.
    std::vector<std::pair<std::string, std::chrono::milliseconds>> delays;
    std::vector<ReceivedRequest> received;
    std::function<void(const ReceivedRequest&)> before_answer;
    // Set by the first request to the status path only, while confirmation is overwritten by each
    // later POST.
    std::optional<Clock::time_point> first_status;
    std::optional<Clock::time_point> confirmation;

    explicit State(ServiceOptions o) : options(std::move(o)), catalogue(options.catalogue) { }

    void prepare_certificate()
    {
        // A caller-supplied certificate file skips generation entirely, and the key file is then
        // used as given.
        if (!options.certificate_file.empty()) return;
        fs::path dir = options.certificate_dir;
        if (dir.empty()) {
            dir = owned_directory.emplace().path();
        }
        fs::create_directories(dir);
        ServiceCertificate generated = make_service_certificate();
        // The generated paths replace the options so the constructor loads them exactly like
        // caller-supplied files.
        ca_file = dir / "ca.pem";
        options.certificate_file = dir / "server.pem";
        options.private_key_file = dir / "server.key";
        write_text_file(ca_file, generated.ca_pem);
        write_text_file(options.certificate_file, generated.certificate_pem);
        write_text_file(options.private_key_file, generated.private_key_pem);
        fs::permissions(options.private_key_file, fs::perms::owner_read | fs::perms::owner_write);
    }

    // True when the request set one of the timings. `hook` gets what holds
    // the request up, if anything does.
    void record(const httplib::Request& request, const std::string& path,
                std::function<void(const ReceivedRequest&)>& hook, ReceivedRequest& recorded)
    {
        // Copies the request before locking, then under the mutex updates the timings, snapshots
        // the hook and appends. The hook is copied under the lock so handle can call it after the
        // lock is released; recorded is filled only when a hook exists.
        ReceivedRequest r{request.method, request.target, request.version,    {},
                          request.body,   Clock::now(),   request.remote_port};
        for (const auto& [key, value] : request.headers) r.headers.emplace_back(key, value);
        std::lock_guard lock(mutex);
        // Any method on the status path counts here, not only GET.
        if (path == QuintaraService::status_path && !first_status) first_status = r.time;
        if (path == QuintaraService::confirmation_path && request.method == "POST") confirmation = r.time;
        hook = before_answer;
        if (hook) recorded = r;
        received.push_back(std::move(r));
    }

    // Example: script(p, A, 2) then script(p, B) leaves [A(2), B(-1)], so requests get A, A, then
    // B from then on. Once no counted entry is left, the back entry is the every-request answer.
    std::optional<ScriptedAnswer> take_script(const std::string& path)
    {
        std::lock_guard lock(mutex);
        auto it = scripts.find(path);
        if (it == scripts.end()) return std::nullopt;
        auto& queue = it->second;
        auto counted = std::find_if(queue.begin(), queue.end(), [](const Script& s) { return s.times > 0; });
        if (counted != queue.end()) {
            ScriptedAnswer answer = counted->answer;
            // A used-up counted answer is removed so the next request falls through to the
            // following entry.
            if (--counted->times == 0) queue.erase(counted);
            return answer;
        }
        if (queue.empty()) return std::nullopt;
        return queue.back().answer;
    }

    std::chrono::milliseconds delay_for(const std::string& path) const
    {
        std::lock_guard lock(mutex);
        for (const auto& [prefix, wait] : delays)
            if (starts_with(path, prefix)) return wait;
        return std::chrono::milliseconds{0};
    }

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        // The callback and hook run without the mutex held, so a hook that blocks holds up only
        // its own answer while other requests and the test's calls go on.
        const std::string path = relative_path(request.target);
        std::function<void(const ReceivedRequest&)> hook;
        ReceivedRequest recorded;
        record(request, path, hook, recorded);
        if (options.request_recorded) options.request_recorded();
        if (hook) hook(recorded);
        std::optional<ScriptedAnswer> scripted = take_script(path);
        // A scripted answer's own delay replaces any prefix delay, even when it is zero.
        hold(scripted ? scripted->delay : delay_for(path));
        if (scripted) {
            answer(response, *scripted);
            return;
        }
        serve(request, path, response);
    }

    // A service that stops answers what it holds, so that it never
    // outlives its stop by the longest delay.
    void hold(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex);
        // Returns as soon as stopping is set, even mid-wait; a zero wait returns at once.
        stopping_changed.wait_for(lock, wait, [this] { return stopping; });
    }

    static void answer(httplib::Response& response, const ScriptedAnswer& scripted)
    {
        response.status = scripted.status;
        if (!scripted.location.empty()) response.set_header("Location", scripted.location);
        for (const auto& [name, value] : scripted.headers) response.set_header(name, value);
        // With chunk_size 0 the whole body goes out at once with a Content-Length.
        if (scripted.chunk_size == 0) {
            response.set_content(scripted.body, scripted.content_type.c_str());
            return;
        }
        // The lambda captures scripted by value so the body outlives this call while httplib pulls
        // chunks by offset. Example: a 10-byte body with chunk_size 4 writes 4, 4 and 2 bytes,
        // pausing before the second and third, and the call at offset 10 ends the stream.
        response.set_chunked_content_provider(
            scripted.content_type, [scripted](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= scripted.body.size()) {
                    sink.done();
                    return true;
                }
                if (offset > 0) std::this_thread::sleep_for(scripted.chunk_pause);
                const std::size_t size = std::min(scripted.chunk_size, scripted.body.size() - offset);
                return sink.write(scripted.body.data() + offset, size);
            });
    }

    static void json(httplib::Response& response, int status, std::string body)
    {
        response.status = status;
        response.set_content(std::move(body), "application/json; charset=utf-8");
    }

    void serve(const httplib::Request& request, const std::string& path, httplib::Response& response)
    {
        const bool get = request.method == "GET";
        if (get && path == QuintaraService::status_path) return json(response, 200, "200");
        if (request.method == "POST" &&
            (path == QuintaraService::confirmation_path || path == people_confirmation_path))
            return json(response, 200, "{\"ok\":true}");
        // Strips the matched prefix so serve_page sees only "size/segment/start".
        if (get && starts_with(path, QuintaraService::products_path))
            return serve_page(request, path.substr(std::string_view(QuintaraService::products_path).size()), response,
                              false);
        if (get && starts_with(path, people_path))
            return serve_page(request, path.substr(std::string_view(people_path).size()), response, true);
        // Every other path or method combination gets this 404.
        json(response, 404, "{\"message\":\"Not found\"}");
    }

    void serve_page(const httplib::Request& request, const std::string& rest, httplib::Response& response, bool people)
    {
        // Any token after "Bearer " (7 characters) passes unless expected_token is set, in which
        // case it must match exactly.
        const std::string authorization = request.get_header_value("Authorization");
        if (!starts_with(authorization, "Bearer ") ||
            (options.expected_token && authorization.substr(7) != *options.expected_token))
            return json(response, 401, "{\"message\":\"Unauthenticated.\"}");
        std::vector<std::string> segments = split_segments(rest);
        // Checks run in order: authorization (401), segment count (404), page size (400), start id
        // (400). The middle segment is never read.
        if (segments.size() != 3) return json(response, 404, "{\"message\":\"Not found\"}");
        auto page_size = parse_number<std::size_t>(segments[0]);
        if (!page_size || *page_size == 0) return json(response, 400, "{\"erro\":\"Tamanho de pagina invalido\"}");
        auto start_id = parse_number<std::int64_t>(segments[2]);
        if (!start_id) return json(response, 400, "{\"erro\":\"Id inicial invalido\"}");
        // People pages pass the same checks but are always an empty array.
        if (people) return json(response, 200, "[]");
        json(response, 200, catalogue.page_json(*page_size, *start_id, authorization.substr(7)));
    }
};

// The handler captures State by reference; state_ owns it on the heap, so its address stays fixed
// while server threads use it.
QuintaraService::QuintaraService(ServiceOptions options) : state_(std::make_unique<State>(std::move(options)))
{
    State& s = *state_;
    s.prepare_certificate();
    s.server =
        std::make_unique<httplib::SSLServer>(s.options.certificate_file.c_str(), s.options.private_key_file.c_str());
    if (!s.server->is_valid()) throw std::runtime_error("the service cannot use its certificate");
    s.server->set_tcp_nodelay(true);
    s.server->set_keep_alive_max_count(100000);
    s.server->set_keep_alive_timeout(60);
    auto handler = [&s](const httplib::Request& request, httplib::Response& response) { s.handle(request, response); };
    // Registering ".*" for all five methods routes every path to handle, so unknown paths get
    // serve's JSON 404.
    s.server->Get(".*", handler);
    s.server->Post(".*", handler);
    s.server->Put(".*", handler);
    s.server->Delete(".*", handler);
    s.server->Patch(".*", handler);
    if (s.options.port != 0) {
        // Binds to the loopback address only.
        if (!s.server->bind_to_port("127.0.0.1", s.options.port))
            throw std::runtime_error("the service cannot listen on port " + std::to_string(s.options.port));
        s.port = s.options.port;
    } else {
        s.port = s.server->bind_to_any_port("127.0.0.1");
        if (s.port < 0) throw std::runtime_error("the service cannot listen on a free port");
    }
    // The loop below makes the constructor return only once the listening thread reports that it
    // is running.
    s.thread = std::thread([&s] { s.server->listen_after_bind(); });
    while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QuintaraService::~QuintaraService()
{
    stop();
}

void QuintaraService::stop()
{
    {
        std::lock_guard lock(state_->mutex);
        // Set and notified before the server stops, so answers waiting in hold return at once and
        // the join does not wait out the longest delay.
        state_->stopping = true;
    }
    state_->stopping_changed.notify_all();
    if (state_->server) state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int QuintaraService::port() const
{
    return state_->port;
}

std::string QuintaraService::base_url() const
{
    // Uses the bound port, so a service started on a free port reports its actual port.
    return "https://127.0.0.1:" + std::to_string(state_->port) + "/";
}

fs::path QuintaraService::ca_file() const
{
    return state_->ca_file;
}

const Catalogue& QuintaraService::catalogue() const
{
    return state_->catalogue;
}

// times 0 does nothing; a new every-request answer replaces the previous one, and counted answers
// go ahead of it but after earlier counted ones.
void QuintaraService::script(const std::string& path, ScriptedAnswer answer, int times)
{
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->scripts[path];
    if (times < 0) {
        std::erase_if(queue, [](const Script& s) { return s.times < 0; });
        queue.push_back({std::move(answer), -1});
    } else if (times > 0) {
        queue.insert(std::find_if(queue.begin(), queue.end(), [](const Script& s) { return s.times < 0; }),
                     {std::move(answer), times});
    }
}

void QuintaraService::clear_scripts()
{
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

// Adding the same prefix again has no effect, because delay_for takes the earlier entry first.
void QuintaraService::delay(const std::string& path_prefix, std::chrono::milliseconds wait)
{
    std::lock_guard lock(state_->mutex);
    state_->delays.emplace_back(path_prefix, wait);
}

void QuintaraService::before_answer(std::function<void(const ReceivedRequest&)> hook)
{
    std::lock_guard lock(state_->mutex);
    state_->before_answer = std::move(hook);
}

// Returns a copy taken under the mutex, so callers can read it while requests keep arriving.
std::vector<ReceivedRequest> QuintaraService::received() const
{
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

void QuintaraService::clear_received()
{
    std::lock_guard lock(state_->mutex);
    state_->received.clear();
}

std::optional<Clock::time_point> QuintaraService::first_status_time() const
{
    std::lock_guard lock(state_->mutex);
    return state_->first_status;
}

std::optional<Clock::time_point> QuintaraService::confirmation_time() const
{
    std::lock_guard lock(state_->mutex);
    return state_->confirmation;
}
