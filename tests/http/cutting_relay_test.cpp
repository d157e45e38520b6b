#include "support/cutting_relay.h"

#include "http/transport.h"
#include "support/test_service.h"

#include <future>
#include <latch>
#include <memory>
#include <optional>

namespace {

using std::chrono::seconds;

struct Outcome {
    std::optional<HttpResult> answer;
    std::optional<LostExchange> lost;
    std::string failure;
};

Outcome perform(HttpTransport& transport, const HttpRequest& request)
{
    try {
        return {transport.perform(request), std::nullopt, {}};
    } catch (const TransportError& e) {
        return {std::nullopt, e.lost(), e.what()};
    }
}

// The real transport through the relay to the substitute service, trusting
// the relay's CA in place of the service's.
class CuttingRelayTest : public ServiceTest {
protected:
    CuttingRelay relay{{service.base_url(), service.ca_file()}};
    ScopedEnvironment trust_relay{"CURL_CA_BUNDLE", relay.ca_file().string()};
    HttpTransport transport{std::make_shared<HttpConnectionCache>()};

    HttpRequest request(const std::string& path, const std::string& method = "GET") const
    {
        HttpRequest r;
        r.method = method;
        r.url = relay.base_url() + path;
        r.headers = {{"Authorization", "Bearer relay-token"}};
        if (method == "POST") r.body = "corpo";
        r.timeout = seconds(20);
        return r;
    }

    std::vector<RelayFault> faults() const
    {
        std::vector<RelayFault> seen;
        for (const RelayedExchange& e : relay.exchanges()) seen.push_back(e.fault);
        return seen;
    }
};

// Each fault once, on a connection of its own so that libcurl cannot send
// the request again on a new one: what the client sees, whether the
// service saw the request, and the next exchange going through whole.
TEST_F(CuttingRelayTest, EachFaultShowsTheClientWhatABrokenLinkWould)
{
    const std::string page(1000, 'p');
    service.script("page", {200, page, "text/plain"});
    relay.busy_retry_after(seconds(7));
    struct {
        RelayFault fault;
        long status;  // 0: no answer
        std::optional<LostExchange> lost;
        std::string failure_piece;
        bool reaches_service;
    } cases[] = {
        {RelayFault::pass, 200, std::nullopt, "", true},
        {RelayFault::cut_answer, 0, LostExchange::cut, "transfer closed with 500 bytes remaining", true},
        {RelayFault::drop_request, 0, LostExchange::cut, "Empty reply from server", false},
        {RelayFault::busy, 503, std::nullopt, "", false},
        {RelayFault::reset_handshake, 0, LostExchange::handshake_cut, "SSL connect error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        service.clear_received();
        if (c.fault == RelayFault::reset_handshake)
            relay.reset_next_connections(1);
        else
            relay.fault("pa", c.fault);
        HttpTransport fresh(std::make_shared<HttpConnectionCache>());

        const Outcome outcome = perform(fresh, request("page", "POST"));
        EXPECT_EQ(c.status, outcome.answer ? outcome.answer->status : 0) << outcome.failure;
        EXPECT_EQ(c.lost, outcome.lost);
        EXPECT_NE(std::string::npos, outcome.failure.find(c.failure_piece)) << outcome.failure;
        EXPECT_EQ(c.reaches_service, !service.received().empty());
        EXPECT_EQ(c.fault, relay.exchanges().back().fault);
        if (c.fault == RelayFault::pass) {
            EXPECT_EQ(page, outcome.answer->body);
            EXPECT_EQ("text/plain", outcome.answer->header("Content-Type"));
            const ReceivedRequest received = service.received().at(0);
            EXPECT_EQ("POST", received.method);
            EXPECT_EQ("/page", received.target);
            EXPECT_EQ("corpo", received.body);
            EXPECT_EQ("Bearer relay-token", received.header("Authorization"));
        }
        if (c.fault == RelayFault::busy) {
            EXPECT_EQ("7", outcome.answer->header("Retry-After"));
        }

        const Outcome next = perform(fresh, request("page", "POST"));
        ASSERT_TRUE(next.answer) << next.failure;
        EXPECT_EQ(page, next.answer->body);
    }
}

// A rule counts only its own prefix; passed and busy exchanges keep the
// connection, and a drop on a kept connection is sent again by libcurl on
// a new one, so it reaches the service after all.
TEST_F(CuttingRelayTest, RulesPickOccurrencesOfTheirPrefixOnAKeptConnection)
{
    service.script("other", {200, "o"});
    relay.fault("api/", RelayFault::busy, 2, 2);
    struct {
        const char* path;
        long status;
    } steps[] = {
        {"api/getStatus", 200}, {"other", 200}, {"api/getStatus", 503}, {"api/getStatus", 503}, {"api/getStatus", 200}};
    for (const auto& step : steps) {
        const Outcome outcome = perform(transport, request(step.path));
        ASSERT_TRUE(outcome.answer) << outcome.failure;
        EXPECT_EQ(step.status, outcome.answer->status) << step.path;
    }
    for (const RelayedExchange& e : relay.exchanges()) EXPECT_EQ(1, e.connection) << e.path;
    const auto received = service.received();
    ASSERT_EQ(3u, received.size());
    EXPECT_EQ(received[0].remote_port, received[2].remote_port);

    relay.fault("api/getStatus", RelayFault::drop_request);
    const Outcome outcome = perform(transport, request("api/getStatus"));
    ASSERT_TRUE(outcome.answer) << outcome.failure;
    EXPECT_EQ("200", outcome.answer->body);
    const auto exchanges = relay.exchanges();
    ASSERT_EQ(7u, exchanges.size());
    EXPECT_EQ(RelayFault::drop_request, exchanges[5].fault);
    EXPECT_EQ(RelayFault::pass, exchanges[6].fault);
    EXPECT_EQ(2, exchanges[6].connection);
}

// Every n-th exchange of any path is cut, counted from the call; a pass
// rule shields its path.
TEST_F(CuttingRelayTest, CutEveryNthExchangeLeavesARuledPathAlone)
{
    relay.cut_every(2);
    relay.fault("api/getStatus", RelayFault::pass, 1, -1);
    const char* paths[] = {"other", "api/getStatus", "other", "other", "other", "other"};
    service.script("other", {200, "answer"});
    for (const char* path : paths) perform(transport, request(path));
    using enum RelayFault;
    EXPECT_EQ((std::vector<RelayFault>{pass, pass, pass, cut_answer, pass, cut_answer}), faults());
}

// A relay stopped while the service holds an answer neither waits for that
// answer nor leaves the client waiting.
TEST_F(CuttingRelayTest, StoppingWhileTheServiceHoldsAnAnswerEndsTheExchange)
{
    auto stopping = std::make_optional<CuttingRelay>(RelayOptions{service.base_url(), service.ca_file()});
    ScopedEnvironment trust{"CURL_CA_BUNDLE", stopping->ca_file().string()};
    HttpRequest held;
    held.url = stopping->base_url() + "held";
    held.timeout = std::chrono::minutes(10);  // only the relay's end can end it

    std::future<Outcome> outcome;
    std::future<void> stopped;
    HeldAnswer hold(service, "/held");
    outcome = std::async(std::launch::async, [&] { return perform(transport, held); });
    hold.wait_until_asked();
    stopped = std::async(std::launch::async, [&] { stopping.reset(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::minutes(1))) << "the relay waited";
    ASSERT_EQ(std::future_status::ready, outcome.wait_for(std::chrono::minutes(1))) << "the client waited";
    EXPECT_EQ(LostExchange::cut, outcome.get().lost);
}

}  // namespace
