/*
 * Implements the LoopbackPeer. The constructor binds a listener to a loopback port that the system
 * chooses. It then either fills the listener's connection queue or starts a thread that serves a
 * single connection. That thread accepts the connection, reads the request, sets arrived_ under
 * the mutex for arrived_within, answers as plays_ says and then holds the connection. Each wait
 * polls in 50 ms turns and checks ending_, which the destructor sets before it joins, so the
 * thread ends soon after its test does.
 */
#include "loopback_peer.h"

#include <ws2tcpip.h>

#include <stdexcept>
#include <string_view>

namespace {

void start_winsock_once()
{
    // WSAStartup runs once per process, when the static is first initialised. Its result is kept,
    // so every later call throws again if it failed.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("WSAStartup failed");
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

SOCKET new_socket()
{
    start_winsock_once();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket failed");
    return s;
}

void send_all(SOCKET socket, std::string_view bytes)
{
    // send may take only part of the bytes, so it is called again with the rest. An error or zero
    // stops sending.
    while (!bytes.empty()) {
        const int sent = send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

LoopbackPeer::LoopbackPeer(Plays plays) : plays_(plays), listener_(new_socket())
{
    // Port 0 asks the system for a free port, and getsockname reads back the one it chose.
    sockaddr_in address = loopback(0);
    int size = sizeof address;
    if (bind(listener_.handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener_.handle, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    port_ = ntohs(address.sin_port);
    // A backlog of none takes one connection that is never accepted; a
    // second waits, unanswered, for a place.
    if (listen(listener_.handle, plays_ == Plays::full_queue ? 0 : 4) != 0) throw std::runtime_error("listen failed");
    if (plays_ == Plays::full_queue) {
        for (int i = 0; i < 2; ++i) {
            Socket filler(new_socket());
            // The sockets are made non-blocking so that connect returns at once. Without that, the
            // second connect would wait for a place that never comes.
            u_long non_blocking = 1;
            ioctlsocket(filler.handle, FIONBIO, &non_blocking);
            const sockaddr_in to = loopback(port_);
            connect(filler.handle, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // The fillers are kept until the peer is destroyed, which keeps the queue full for the
            // whole test.
            fillers_.push_back(std::move(filler));
        }
        return;
    }
    // The thread uses this, and the destructor joins it before any member is destroyed.
    thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    // Setting ending_ before join makes every polling loop in serve return within one turn. A
    // trickle may also finish its current pause of up to 300 ms first.
    ending_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackPeer::url(bool https) const
{
    return std::string(https ? "https" : "http") + "://localhost:" + std::to_string(port_) + "/held";
}

bool LoopbackPeer::arrived_within(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // The predicate covers a notification sent before the wait began and any spurious wakeup.
    return changed_.wait_for(lock, limit, [this] { return arrived_; });
}

// Every blocking step waits in short turns, so that the peer ends with its
// test whatever the client did.
void LoopbackPeer::serve()
{
    // accept would block. Polling for a pending connection instead lets the destructor end the
    // thread even if no client ever connects.
    while (!readable(listener_.handle))
        if (ending_) return;
    const Socket connection(accept(listener_.handle, nullptr, nullptr));
    // On failure nothing is signalled, and arrived_within waits until its limit.
    if (connection.handle == INVALID_SOCKET || !read_request(connection.handle)) return;
    {
        const std::lock_guard lock(mutex_);
        arrived_ = true;
    }
    changed_.notify_all();
    answer(connection.handle);
    hold(connection.handle);
}

bool LoopbackPeer::readable(SOCKET socket)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // Each turn lasts 50 ms, which is 50000 microseconds.
    timeval turn{0, 50000};
    return select(0, &set, nullptr, nullptr, &turn) > 0;
}

// The first bytes for a silent peer (a TLS client's hello, say); the whole
// head of a plain HTTP request for the others.
bool LoopbackPeer::read_request(SOCKET socket)
{
    std::string received;
    while (!ending_) {
        if (!readable(socket)) continue;
        char buffer[4096];
        const int size = recv(socket, buffer, sizeof buffer, 0);
        if (size <= 0) return false;
        received.append(buffer, static_cast<std::size_t>(size));
        // A silent peer counts any bytes as arrived. The others wait for the blank line that ends
        // the headers. The whole buffer is searched each time, which finds a terminator split
        // across two reads.
        if (plays_ == Plays::silent || received.find("\r\n\r\n") != std::string::npos) return true;
    }
    return false;
}

void LoopbackPeer::answer(SOCKET socket)
{
    switch (plays_) {
    // The header promises 100 bytes of body but only 10 are sent, so the client waits for the
    // other 90.
    case Plays::half_answer: send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"); break;
    case Plays::hang_up: shutdown(socket, SD_BOTH); break;
    case Plays::trickle:
        send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 80\r\n\r\n");
        // Eight pieces of 10 bytes make up the promised 80. The first piece goes at once and the
        // rest follow 300 ms apart, so the whole body takes about 2.1 s. ending_ is checked
        // between pieces.
        for (int piece = 0; piece < 8 && !ending_; ++piece) {
            if (piece > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            send_all(socket, "0123456789");
        }
        break;
    // The silent peer sends nothing.
    default: break;
    }
}

// Whatever more the client sends is read, until it hangs up.
void LoopbackPeer::hold(SOCKET socket)
{
    while (!ending_) {
        if (!readable(socket)) continue;
        char buffer[4096];
        // A hang-up or an error from the client ends the hold, as does ending_.
        if (recv(socket, buffer, sizeof buffer, 0) <= 0) return;
    }
}
