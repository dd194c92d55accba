/*
 * Polls sockets through poll(2) and wakes a waiting thread with a pipe, whose read end is polled
 * with the rest and turns readable once a byte is written.
 */
#include "platform/sockets.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

int pollSockets(PollItem* items, std::size_t n, int timeoutMs) {
    thread_local std::vector<pollfd> fds;
    fds.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        fds[i] = pollfd{items[i].socket, static_cast<short>((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0)), 0};
    int r;
    while ((r = ::poll(fds.data(), n, timeoutMs)) < 0 && errno == EINTR) {
    }
    // POLLERR, POLLHUP and POLLNVAL arrive unasked, so a closed or failed socket counts as ready
    // too.
    for (std::size_t i = 0; i < n; ++i) items[i].ready = fds[i].revents != 0;
    return r;
}

void closeSocket(Socket s) { ::close(s); }

void setNonBlocking(Socket s) {
    int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
}

Wakeup::Wakeup() {
    int fds[2];
    // Non-blocking ends let drain() stop at an empty pipe; -1 marks ends the destructor must not
    // close.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
    read_ = fds[0];
    write_ = fds[1];
}

Wakeup::~Wakeup() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

void Wakeup::poke() {
    char c = 1;
    // A full pipe refuses the byte, which loses nothing: those already waiting keep the read end
    // readable.
    ssize_t n = ::write(write_, &c, 1);
    (void)n;
}

void Wakeup::drain() {
    char b[64];
    while (::read(read_, b, sizeof b) > 0) {
    }
}

}  // namespace platform
