#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// An HTTPS relay on a free loopback port in front of a service, breaking
// the exchanges a test chooses the way a real link breaks them. It
// terminates TLS with a certificate of its own, so a client trusts
// ca_file() instead of the service's CA. Each client connection gets its
// own connection to the service, opened at its first forwarded exchange
// and kept while both stay up.
//
// libcurl sends a request again by itself, once and on a new connection,
// when a connection it reused closes before a byte of the answer: a
// drop_request on a reused connection reaches the service all the same
// (the record shows both tries). Only a drop on a connection's first
// exchange reaches the client as an empty reply.
struct RelayOptions {
    std::string upstream_base_url;  // "https://host:port/", a path after it is kept
    std::filesystem::path upstream_ca_file;  // empty: the system's CA store
};

enum class RelayFault {
    pass,  // forwarded, the answer relayed whole
    cut_answer,  // forwarded, the answer's head and part of its body sent, then closed
    drop_request,  // closed without forwarding or answering
    busy,  // answered 503 with Retry-After without forwarding
    reset_handshake,  // a new connection reset before its TLS handshake ends
};

struct RelayedExchange {
    std::string method;  // empty for a connection reset in its handshake
    std::string path;  // as the client wrote it after the base URL: no leading "/", no query
    RelayFault fault;
    int status;  // what the client was sent, whole or cut; 0 when nothing
    int connection;  // the client connection it came on, from 1
    std::chrono::steady_clock::time_point time;  // when its request had been read
};

class CuttingRelay {
public:
    // Listens and serves once constructed; throws std::runtime_error when it
    // cannot.
    explicit CuttingRelay(RelayOptions options);
    // Every connection closed and every thread joined, an exchange waiting
    // on the service included.
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    std::string base_url() const;  // "https://127.0.0.1:PORT/"
    std::filesystem::path ca_file() const;

    // Counting the exchanges whose path starts with the prefix from this
    // call on, from 1: the `first`-th and the `times - 1` after it meet the
    // fault (times < 0: every one from the `first`-th on). The first rule
    // set wins where several match; every matching rule counts the exchange.
    // A rule of RelayFault::pass shields its exchanges from cut_every.
    // reset_handshake has no path: see reset_next_connections.
    void fault(std::string path_prefix, RelayFault fault, int first = 1, int times = 1);
    void busy_retry_after(std::chrono::seconds wait);  // 1 s unless set
    void reset_next_connections(int count);
    // Counting every exchange from this call on, each n-th that no rule
    // decides is cut mid-answer; 0 turns it off.
    void cut_every(int n);

    std::vector<RelayedExchange> exchanges() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
