// WinHTTP against the substitute service, which the runner starts on the
// Linux side (QUINTARA_TEST_URL, QUINTARA_TEST_TOKEN) after trusting its CA
// in the prefix's Root store. The service holds back its answer to any path
// under api/held and records how many requests it has received
// (QUINTARA_TEST_RECORD); a loopback peer of the test's own plays what the
// service cannot be made to.
#include "http/transport.h"

#include "loopback_peer.h"
#include "util/utf.h"

#include "support/failure_message.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stop_token>
#include <string>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Plays = LoopbackPeer::Plays;

long long milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

class ServiceTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* url = std::getenv("QUINTARA_TEST_URL");
        const char* token = std::getenv("QUINTARA_TEST_TOKEN");
        if (!url || !token) GTEST_SKIP() << "no service: QUINTARA_TEST_URL and QUINTARA_TEST_TOKEN are unset";
        base_url = url;
        bearer = std::string("Bearer ") + token;
        if (const char* record = std::getenv("QUINTARA_TEST_RECORD")) record_file = record;
    }

    // The requests the service has received so far.
    int requests_received() const
    {
        const std::string record = read_file_bytes(record_file);
        const auto at = record.find("requests ");
        return at == std::string::npos ? 0 : std::atoi(record.c_str() + at + 9);
    }

    bool service_receives_more_than(int requests, milliseconds limit) const
    {
        for (const auto until = Clock::now() + limit; Clock::now() < until;) {
            if (requests_received() > requests) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    HttpRequest request(const std::string& path, const std::string& authorization) const
    {
        HttpRequest r;
        r.url = base_url + path;
        r.headers = {{"Authorization", authorization}, {"Accept", "application/json"}};
        return r;
    }

    std::string base_url;
    std::string bearer;
    std::string record_file;
    HttpTransport transport{std::make_shared<HttpConnectionCache>()};
};

TEST_F(ServiceTransportTest, EveryStatusIsACompletedExchangeWithItsBodyAndHeaders)
{
    const auto status = transport.perform(request("api/getStatus", bearer));
    EXPECT_EQ(200, status.status);
    EXPECT_EQ("200", status.body);
    EXPECT_NE(std::string::npos, status.header("content-type").find("json")) << status.header("content-type");

    const auto refused =
        transport.perform(request("api/operacoes-frente/getPessoasProdutos/PRODUTO/5/TODOS/0", "Bearer wrong"));
    EXPECT_EQ(401, refused.status);
    EXPECT_EQ(R"({"message":"Unauthenticated."})", refused.body);
}

TEST_F(ServiceTransportTest, BodyOverTheCapFailsInsteadOfFillingMemory)
{
    auto page = request("api/operacoes-frente/getPessoasProdutos/PRODUTO/50/TODOS/0", bearer);
    const auto whole = transport.perform(page);
    ASSERT_EQ(200, whole.status);
    ASSERT_GT(whole.body.size(), 100u);

    page.max_body_bytes = whole.body.size();
    EXPECT_EQ(whole.body, transport.perform(page).body);  // exactly at the cap
    page.max_body_bytes = whole.body.size() - 1;
    EXPECT_EQ(u"REST request failed: the response body is larger than " +
                  utf8_to_utf16(std::to_string(whole.body.size() - 1)) + u" bytes",
              failure_message([&] { transport.perform(page); }));
}

TEST_F(ServiceTransportTest, ConfirmationPostSendsAnEmptyBody)
{
    auto confirmation = request("api/operacoes-frente/updateData/PRODUTO", bearer);
    confirmation.method = "POST";
    confirmation.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    EXPECT_EQ(200, transport.perform(confirmation).status);
}

// A stop asked before the exchange ends it without a request; the
// transport then serves the next one as before.
TEST_F(ServiceTransportTest, StoppedExchangeFailsAndTheNextGoesThrough)
{
    std::stop_source stop;
    stop.request_stop();
    auto stopped = request("api/getStatus", bearer);
    stopped.stop = stop.get_token();
    EXPECT_EQ(u"REST request failed: " + std::u16string(stopped_exchange_text),
              failure_message([&] { transport.perform(stopped); }));
    EXPECT_EQ(200, transport.perform(request("api/getStatus", bearer)).status);
}

// Where an exchange waits, and what keeps it waiting there.
struct Waiting {
    const char* step;
    std::optional<Plays> peer;  // none: the service, which holds the answer to api/held
    bool https;
};

// A stop from another thread ends the exchange at once wherever it waits;
// the transport's next exchange goes through. (Windows closes the
// connection then; Wine 8 leaves it to its own timeout.)
TEST_F(ServiceTransportTest, StopCutsTheExchangeWhereverItWaits)
{
    const Waiting cases[] = {
        {"connecting", Plays::full_queue, false},
        {"the TLS handshake", Plays::silent, true},
        {"the answer's headers", std::nullopt, true},
        {"the body", Plays::half_answer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::optional<LoopbackPeer> peer;
        if (c.peer) peer.emplace(*c.peer);
        const int received = requests_received();
        auto held = request("api/held", bearer);
        if (peer) held.url = peer->url(c.https);
        held.timeout = std::chrono::minutes(10);  // only the stop can end it
        std::stop_source stop;
        held.stop = stop.get_token();
        auto failure =
            std::async(std::launch::async, [&] { return failure_message([&] { transport.perform(held); }); });
        if (c.peer == Plays::full_queue)
            ASSERT_EQ(std::future_status::timeout, failure.wait_for(milliseconds(500))) << "connecting did not wait";
        else if (peer)
            ASSERT_TRUE(peer->arrived_within(milliseconds(10000)));
        else
            ASSERT_TRUE(service_receives_more_than(received, milliseconds(10000)));

        const auto stopped_at = Clock::now();
        stop.request_stop();
        ASSERT_EQ(std::future_status::ready, failure.wait_for(std::chrono::minutes(1))) << "the stop left it waiting";
        const auto ended_ms = milliseconds_since(stopped_at);
        EXPECT_EQ(u"REST request failed: " + std::u16string(stopped_exchange_text), failure.get());
        std::cout << "   " << c.step << ": ended " << ended_ms << " ms after the stop\n";
        EXPECT_LT(ended_ms, 1000);
        EXPECT_EQ(200, transport.perform(request("api/getStatus", bearer)).status);
    }
}

// The exchange's own limits still end it: connecting, and each stretch of
// silence (the wait for the answer's headers among them), by the per-step
// timeout; however the bytes trickle, by the whole exchange's limit. A slow
// download that keeps moving completes.
TEST_F(ServiceTransportTest, LimitsEndTheExchangeAtEveryStep)
{
    const std::u16string timed_out = u"REST request failed: Timeout was reached (WinHTTP error 12002)";
    // A socket's own time-out, which Wine lets through.
    const std::u16string socket_timed_out = u"REST request failed: Timeout was reached (WinHTTP error 10060)";
    // Wine tells a handshake that timed out as a refused secure channel.
    const std::u16string handshake_refused =
        u"REST request failed: The server's certificate or TLS session was refused (WinHTTP error 12157)";
    const std::u16string too_long = u"REST request failed: the whole exchange took too long";
    struct {
        Waiting waiting;
        milliseconds timeout, total_limit;
        std::u16string expected;
        LostExchange lost;
    } cases[] = {
        {{"connecting", Plays::full_queue, false},
         milliseconds(1000),
         std::chrono::minutes(10),
         timed_out,
         LostExchange::timed_out},
        {{"the TLS handshake", Plays::silent, true},
         milliseconds(1000),
         std::chrono::minutes(10),
         handshake_refused,
         LostExchange::certificate_refused},
        {{"the answer's headers", std::nullopt, true},
         milliseconds(1000),
         std::chrono::minutes(10),
         socket_timed_out,
         LostExchange::timed_out},
        {{"the body", Plays::half_answer, false},
         milliseconds(1000),
         std::chrono::minutes(10),
         socket_timed_out,
         LostExchange::timed_out},
        {{"a trickle", Plays::trickle, false}, milliseconds(1000), milliseconds(1200), too_long, LostExchange::final},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waiting.step);
        std::optional<LoopbackPeer> peer;
        if (c.waiting.peer) peer.emplace(*c.waiting.peer);
        auto held = request("api/held", bearer);
        if (peer) held.url = peer->url(c.waiting.https);
        held.timeout = c.timeout;
        held.total_limit = c.total_limit;
        const auto started = Clock::now();
        try {
            transport.perform(held);
            ADD_FAILURE() << "an answer came";
        } catch (const TransportError& failure) {
            EXPECT_EQ(c.expected, failure.message());
            EXPECT_EQ(c.lost, failure.lost());
        }
        const auto ended_ms = milliseconds_since(started);
        std::cout << "   " << c.waiting.step << ": ended after " << ended_ms << " ms\n";
        EXPECT_LT(ended_ms, std::min(c.timeout, c.total_limit).count() + 3000);
    }

    LoopbackPeer trickle(Plays::trickle);
    auto slow = request("", bearer);
    slow.url = trickle.url(false);
    slow.timeout = milliseconds(1000);  // 2.1 s in all, never 1 s without a byte
    EXPECT_EQ(80u, transport.perform(slow).body.size());
}

// Whether the request left, and whether sending it again may work.
TEST_F(ServiceTransportTest, FailuresSayHowTheExchangeWasLost)
{
    const int closed_port = LoopbackPeer(Plays::silent).port();
    LoopbackPeer hang_up(Plays::hang_up);
    const auto service_port = base_url.substr(base_url.rfind(':'));
    struct {
        std::string url;
        std::u16string expected;
        LostExchange lost;
    } cases[] = {
        {"http://localhost:" + std::to_string(closed_port) + "/x",
         u"REST request failed: Could not connect to server (WinHTTP error 12029)", LostExchange::refused},
        {hang_up.url(false), u"REST request failed: Invalid answer from the server (WinHTTP error 12152)",
         LostExchange::cut},
        // Under Wine every certificate refused reads so, the name that does
        // not match here included.
        {"https://127.0.0.1" + service_port + "api/getStatus",
         u"REST request failed: The server's certificate or TLS session was refused (WinHTTP error 12157)",
         LostExchange::certificate_refused},
    };
    for (const auto& c : cases) {
        auto lost = request("", bearer);
        lost.url = c.url;
        try {
            transport.perform(lost);
            ADD_FAILURE() << c.url << ": an answer came";
        } catch (const TransportError& failure) {
            EXPECT_EQ(c.expected, failure.message()) << c.url;
            EXPECT_EQ(c.lost, failure.lost()) << c.url;
        }
    }
}

}  // namespace
