// Sockets as the browser-mode server polls them. On Windows a socket is not a file descriptor:
// it is closed, made non-blocking and polled with calls of its own, and the reader's wake-up is
// a loopback socket pair rather than a pipe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

struct PollItem {
    Socket socket;
    bool wantRead = true;
    bool wantWrite = false;
    bool ready = false;  // set by pollSockets: readable, writable, closed or failed
};

// Waits up to timeoutMs (negative: no limit) for any item; gives how many are ready, 0 when the
// time ran out, -1 on a failure (an interrupted wait is taken up again).
int pollSockets(PollItem* items, std::size_t n, int timeoutMs);

void closeSocket(Socket s);
void setNonBlocking(Socket s);

// Wakes a thread waiting in pollSockets from another thread: `socket()` is polled with the rest,
// `poke()` makes it readable and `drain()` takes the pokes back.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    Socket socket() const { return read_; }
    void poke();
    void drain();

private:
    Socket read_, write_;
};

}  // namespace platform
