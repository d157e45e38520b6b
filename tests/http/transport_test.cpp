/*
 * Tests the HTTP transport against the scripted service from ServiceTest. Every status comes back
 * as a completed result, and transports built on one connection cache reuse one connection. A body
 * over its limit, silence past the timeout, a stop from another thread, a closed port or a header
 * holding a line break each end the exchange with a message beginning "REST request failed: ". The
 * fixture owns one shared cache and a transport on it, and get() builds a GET with a given timeout
 * and body limit.
 */
#include "http/transport.h"

#include "support/failure_message.h"
#include "support/test_service.h"
#include "util/utf.h"

#include <future>
#include <latch>
#include <memory>
#include <stop_token>

namespace {

using std::chrono::milliseconds;

class HttpTransportTest : public ServiceTest {
protected:
    // Held by shared_ptr so that a second transport in a test can be built on the same cache, and
    // with it the same kept connection.
    std::shared_ptr<HttpConnectionCache> cache = std::make_shared<HttpConnectionCache>();
    HttpTransport transport{cache};

    // The default limit 1 << 20 is 1,048,576 bytes, the figure the failure text shows as "1 MiB".
    HttpResult get(const std::string& path, milliseconds timeout = milliseconds(5000), std::size_t max_body = 1 << 20)
    {
        HttpRequest request;
        request.url = url(path);
        request.timeout = timeout;
        request.max_body_bytes = max_body;
        return transport.perform(request);
    }
};

// A 404 or a 500 raises nothing: the transport hands back status, body and header as the service
// sent them, and judging them is left to the caller.
TEST_F(HttpTransportTest, EveryStatusIsACompletedExchange)
{
    struct {
        int status;
        std::string body;
        std::string content_type;
    } cases[] = {
        {200, "[1]", "application/json"},
        {404, "<html>missing</html>", "text/html"},
        {500, "{\"erro\":\"x\"}", "application/json; charset=iso-8859-1"},
    };
    for (const auto& c : cases) {
        service.script("answer", {c.status, c.body, c.content_type});
        HttpResult result = get("answer");
        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.body, result.body);
        // The name is looked up in lower case, yet the value as scripted is expected back.
        EXPECT_EQ(c.content_type, result.header("content-type"));
    }
}

TEST_F(HttpTransportTest, TransportsOfOneCacheShareTheirConnection)
{
    HttpTransport other(cache);
    HttpRequest request;
    request.url = url("api/getStatus");
    transport.perform(request);
    other.perform(request);
    transport.perform(request);

    auto received = service.received();
    ASSERT_EQ(3u, received.size());
    // Equal client ports on the service's side mean all three requests travelled over one TCP
    // connection, so the cache and not the transport keeps it.
    EXPECT_EQ(received[0].remote_port, received[1].remote_port);
    EXPECT_EQ(received[0].remote_port, received[2].remote_port);
}

TEST_F(HttpTransportTest, BodyOverTheLimitFailsInsteadOfFillingMemory)
{
    const std::size_t mebibyte = 1 << 20;
    struct {
        // Both framings are checked, because with chunks the size is known only as bytes arrive.
        std::size_t chunk_size;  // 0: the size is announced up front
        std::size_t limit;
        std::u16string expected;
    } cases[] = {
        {0, 100, u"REST request failed: the response body is larger than 100 bytes"},
        {64, 100, u"REST request failed: the response body is larger than 100 bytes"},
        {0, mebibyte, u"REST request failed: the response body is larger than 1 MiB"},
        {4096, mebibyte, u"REST request failed: the response body is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        // One byte over the limit fails while exactly the limit, checked below, passes: the bound
        // is inclusive.
        ScriptedAnswer big{200, std::string(c.limit + 1, 'x')};
        big.chunk_size = c.chunk_size;
        service.script("big", big);
        EXPECT_EQ(c.expected, failure_message([&] { get("big", milliseconds(5000), c.limit); })) << c.chunk_size;

        ScriptedAnswer fits{200, std::string(c.limit, 'x')};
        fits.chunk_size = c.chunk_size;
        service.script("fits", fits);
        EXPECT_EQ(c.limit, get("fits", milliseconds(5000), c.limit).body.size()) << c.chunk_size;
    }
}

TEST_F(HttpTransportTest, SilenceEndsTheExchangeButASlowLiveDownloadCompletes)
{
    ScriptedAnswer silent{200, "200"};
    silent.delay = milliseconds(2500);
    service.script("silent", silent);
    // A 2.5 s delay before any byte, against a 1 s timeout, ends the exchange.
    std::u16string failure = failure_message([&] { get("silent", milliseconds(1000)); });
    EXPECT_TRUE(failure.starts_with(u"REST request failed: Timeout was reached")) << utf16_to_utf8(failure);

    // 80 bytes in chunks of 10, so seven 300 ms pauses run well past the 1 s timeout in all.
    ScriptedAnswer trickle{200, std::string(80, 'x')};
    trickle.chunk_size = 10;
    trickle.chunk_pause = milliseconds(300);  // 2.1 s in all, never 1 s without a byte
    service.script("trickle", trickle);
    EXPECT_EQ(80u, get("trickle", milliseconds(1000)).body.size());
}

// A stop from another thread ends an exchange whose answer the service
// holds back: the transport neither waits for the answer nor for its own
// limits, and its next exchange goes through. A stop asked before the
// exchange ends it before anything is sent.
TEST_F(HttpTransportTest, StopEndsAnExchangeWhoseAnswerIsHeld)
{
    const std::u16string stopped = u"REST request failed: " + std::u16string(stopped_exchange_text);
    HeldAnswer hold(service, "/held");
    std::stop_source stop;
    HttpRequest held;
    held.url = url("held");
    held.timeout = std::chrono::minutes(10);  // only the stop can end it
    held.stop = stop.get_token();
    // The exchange runs on a thread of its own, so this one can wait until the service holds the
    // request and only then stop it.
    auto failure = std::async(std::launch::async, [&] { return failure_message([&] { transport.perform(held); }); });
    hold.wait_until_asked();
    stop.request_stop();
    // The one-minute bound turns a stop that does nothing into a failed test instead of a hung
    // one.
    ASSERT_EQ(std::future_status::ready, failure.wait_for(std::chrono::minutes(1))) << "the stop left it waiting";
    EXPECT_EQ(stopped, failure.get());
    // The same transport and cache still serve an exchange after the stopped one.
    EXPECT_EQ(200, get("api/getStatus").status);

    service.clear_received();
    // The token is already stopped, so this second attempt fails before anything reaches the
    // service.
    EXPECT_EQ(stopped, failure_message([&] { transport.perform(held); }));
    EXPECT_TRUE(service.received().empty());
}

TEST_F(HttpTransportTest, UnreachableServiceIsATransportFailure)
{
    int closed_port;
    {
        // Created and destroyed inside the block to obtain a port on which nothing listens any
        // more.
        QuintaraService gone;
        closed_port = gone.port();
    }
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(closed_port) + "/api/getStatus";
    std::u16string failure = failure_message([&] { transport.perform(request); });
    EXPECT_TRUE(failure.starts_with(u"REST request failed: Couldn't connect to server")) << utf16_to_utf8(failure);
}

TEST_F(HttpTransportTest, HeaderValueCannotSmuggleFurtherHeaders)
{
    HttpRequest request;
    request.url = url("api/getStatus");
    request.headers = {{"Authorization", "Bearer x\r\nX-Injected: 1"}};
    EXPECT_EQ(u"REST request failed: the header Authorization holds a line break",
              failure_message([&] { transport.perform(request); }));
    // The header is refused before any byte is sent, so the service receives nothing.
    EXPECT_TRUE(service.received().empty());
}

}  // namespace
