/*
 * Polls sockets through WSAPoll and builds the wake-up from a connected loopback TCP pair, since
 * WSAPoll takes sockets only. A poke sends one byte, which makes the reading end ready in
 * pollSockets; draining empties it again. Winsock counts its startups, so each Wakeup pairs its
 * own with a cleanup after its sockets are closed.
 */
#include "platform/sockets.h"

#include <ws2tcpip.h>

#include <vector>

#include "platform/windows_support.h"

namespace platform {

int pollSockets(PollItem* items, std::size_t n, int timeoutMs) {
    thread_local std::vector<WSAPOLLFD> fds;
    fds.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        fds[i] = WSAPOLLFD{items[i].socket, static_cast<short>((items[i].wantRead ? POLLRDNORM : 0) | (items[i].wantWrite ? POLLWRNORM : 0)), 0};
    int r = WSAPoll(fds.data(), static_cast<ULONG>(n), timeoutMs);
    // After a failure or a timeout nothing is marked ready, whatever revents holds.
    for (std::size_t i = 0; i < n; ++i) items[i].ready = r > 0 && fds[i].revents != 0;
    return r == SOCKET_ERROR ? -1 : r;
}

void closeSocket(Socket s) { ::closesocket(s); }

void setNonBlocking(Socket s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

namespace {

// A connected pair on the loopback: the end accepted is checked to be the one this process
// connected, not a stranger's that came first.
bool loopbackPair(SOCKET& reading, SOCKET& writing) {
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // Port 0 lets the system choose a free port; getsockname reads it back into addr for the
    // connect below.
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && ::listen(listener, 1) == 0;
    writing = ok ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    // The listener's backlog completes the connection before accept is called, so one thread can
    // serve both ends.
    ok = writing != INVALID_SOCKET && ::connect(writing, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    sockaddr_in mine{}, peer{};
    int mineLen = sizeof mine;
    ok = ok && ::getsockname(writing, reinterpret_cast<sockaddr*>(&mine), &mineLen) == 0;
    reading = INVALID_SOCKET;
    while (ok) {
        int peerLen = sizeof peer;
        reading = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (reading == INVALID_SOCKET) {
            ok = false;
            break;
        }
        // If writing is bound to port 50001 and the peer shows 50002, that connection is closed
        // and the next one accepted.
        if (peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr) break;
        ::closesocket(reading);
        reading = INVALID_SOCKET;
    }
    ::closesocket(listener);
    if (!ok) {
        if (writing != INVALID_SOCKET) ::closesocket(writing);
        reading = writing = INVALID_SOCKET;
        return false;
    }
    // A one-byte poke must leave at once instead of being held back to be joined with later ones.
    BOOL yes = TRUE;
    ::setsockopt(writing, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    // Only now, since connect and accept above rely on blocking; drain() needs it to stop once
    // nothing is left.
    setNonBlocking(reading);
    setNonBlocking(writing);
    return true;
}

}  // namespace

Wakeup::Wakeup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET r, w;
    loopbackPair(r, w);
    read_ = r;
    write_ = w;
}

Wakeup::~Wakeup() {
    if (read_ != INVALID_SOCKET) ::closesocket(read_);
    if (write_ != INVALID_SOCKET) ::closesocket(write_);
    WSACleanup();
}

void Wakeup::poke() {
    char c = 1;
    ::send(write_, &c, 1, 0);
}

void Wakeup::drain() {
    char b[64];
    while (::recv(read_, b, sizeof b, 0) > 0) {
    }
}

}  // namespace platform
