#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The far end of one connection on a free loopback port, behaving as no
// service can be made to: it never takes the connection, says nothing,
// stops halfway through its answer, hangs up or trickles. It tells when the
// client's first bytes have arrived, and keeps the connection open until it
// goes.
class LoopbackPeer {
public:
    enum class Plays {
        full_queue,  // its queue of connections is full: connecting waits
        silent,  // reads and never answers: a TLS handshake or a request waits
        half_answer,  // after the request, the headers and part of the body, then nothing
        hang_up,  // closes the connection once the request is in
        trickle,  // 80 bytes of body, 10 every 300 ms
    };

    explicit LoopbackPeer(Plays plays);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int port() const { return port_; }
    // By name, which WinHTTP matches a certificate by.
    std::string url(bool https) const;

    // Whether the client's first bytes came (for a silent peer), or its
    // whole request (for the others), within `limit`.
    bool arrived_within(std::chrono::milliseconds limit);

private:
    struct Socket {
        SOCKET handle = INVALID_SOCKET;
        Socket() = default;
        explicit Socket(SOCKET s) : handle(s) { }
        Socket(Socket&& other) noexcept : handle(std::exchange(other.handle, INVALID_SOCKET)) { }
        ~Socket()
        {
            if (handle != INVALID_SOCKET) closesocket(handle);
        }
    };

    void serve();
    bool readable(SOCKET socket);
    bool read_request(SOCKET socket);
    void answer(SOCKET socket);
    void hold(SOCKET socket);

    const Plays plays_;
    Socket listener_;
    std::vector<Socket> fillers_;  // the connections that fill the queue
    int port_ = 0;
    std::atomic<bool> ending_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    std::thread thread_;
};
