#include "shell/http_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shell {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    std::string peer;
    int peerPort = 0, localPort = 0;
    std::string in;     // read and not yet consumed
    std::size_t at = 0;  // consumed part of `in`
    Clock::time_point deadline;
    bool lingering = false;  // closing: what the client still sends is read and dropped
    bool idle = false;       // kept alive, waiting for the next request's first byte
    std::size_t served = 0;

    bool headersComplete() const { return in.find("\r\n\r\n", at) != std::string::npos; }
    void compact() {
        in.erase(0, at);
        at = 0;
    }
};

namespace {

// The accepted connection goes straight to the header reader: the accepting thread never
// waits on a client.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

int remainingMs(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1000000));
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// One request's view of its connection for httplib: reads come from what the header reader
// buffered, then from the socket until the body's deadline.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, Clock::time_point readDeadline, std::chrono::milliseconds write)
        : c_(c), readDeadline_(readDeadline), write_(write) {}

    bool is_readable() const override {
        return c_.at < c_.in.size() || waitFor(c_.fd, POLLIN, readDeadline_);
    }
    bool is_writable() const override { return waitFor(c_.fd, POLLOUT, Clock::now() + write_); }

    ssize_t read(char* ptr, size_t size) override {
        if (c_.at < c_.in.size()) {
            std::size_t n = std::min(size, c_.in.size() - c_.at);
            std::memcpy(ptr, c_.in.data() + c_.at, n);
            c_.at += n;
            if (c_.at == c_.in.size()) c_.in.clear(), c_.at = 0;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t n = ::recv(c_.fd, ptr, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(c_.fd, POLLIN, readDeadline_)) return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(c_.fd, POLLOUT, Clock::now() + write_))
                continue;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.peer;
        port = c_.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

private:
    Connection& c_;
    Clock::time_point readDeadline_;
    std::chrono::milliseconds write_;
};

// Per-request state of the worker serving it.
thread_local bool tlClose = false;
thread_local bool tlSlot = false;
thread_local int tlFd = -1;

}  // namespace

struct GuardedServer::Impl {
    ConnectionLimits limits;
    GuardedServer* server = nullptr;

    std::mutex mu;
    std::condition_variable work, idleCv, slots;
    bool stopping = false;
    std::map<std::string, std::size_t> perClient;
    std::size_t open = 0;
    std::deque<std::unique_ptr<Connection>> ready;  // complete headers, for the workers
    std::vector<std::unique_ptr<Connection>> incoming;  // for the header reader
    std::size_t busy = 0, running = 0;
    std::size_t largeInUse = 0;

    int wake[2] = {-1, -1};
    std::thread reader;
    std::vector<std::thread> workers;

    void poke() {
        char c = 1;
        ssize_t n = ::write(wake[1], &c, 1);
        (void)n;
    }

    // REQUIRES: mu is not held.
    void closeConnection(std::unique_ptr<Connection> c) {
        ::close(c->fd);
        std::lock_guard g(mu);
        if (auto it = perClient.find(c->peer); it != perClient.end() && --it->second == 0) perClient.erase(it);
        --open;
    }

    void toReader(std::unique_ptr<Connection> c) {
        {
            std::lock_guard g(mu);
            incoming.push_back(std::move(c));
        }
        poke();
    }

    // The header reader: every connection that is not being served waits here.
    void readLoop() {
        std::vector<std::unique_ptr<Connection>> waiting;
        std::vector<pollfd> fds;
        char scratch[16384];
        for (;;) {
            {
                std::lock_guard g(mu);
                for (auto& c : incoming) waiting.push_back(std::move(c));
                incoming.clear();
                if (stopping) break;
            }
            auto now = Clock::now();
            // Finished, failed or late connections leave; complete ones go to a worker.
            for (auto& c : waiting) {
                if (!c->lingering && c->headersComplete()) {
                    std::lock_guard g(mu);
                    ready.push_back(std::move(c));
                    work.notify_one();
                } else if (now >= c->deadline) {
                    closeConnection(std::move(c));
                }
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());

            fds.assign(1, pollfd{wake[0], POLLIN, 0});
            Clock::time_point next = now + std::chrono::seconds(1);
            for (auto& c : waiting) {
                fds.push_back(pollfd{c->fd, POLLIN, 0});
                next = std::min(next, c->deadline);
            }
            int n = ::poll(fds.data(), fds.size(), remainingMs(next) + 1);
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents) {
                char b[64];
                while (::read(wake[0], b, sizeof b) > 0) {
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                auto& c = waiting[i - 1];
                ssize_t got = ::recv(c->fd, scratch, sizeof scratch, 0);
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (got <= 0) {
                    closeConnection(std::move(c));
                    continue;
                }
                if (c->lingering) continue;
                if (c->idle) {
                    c->idle = false;
                    c->deadline = Clock::now() + limits.headers;
                }
                c->in.append(scratch, static_cast<std::size_t>(got));
                if (c->in.size() - c->at > limits.headerBytes && !c->headersComplete())
                    closeConnection(std::move(c));
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        }
        for (auto& c : waiting)
            if (c) closeConnection(std::move(c));
    }

    void workLoop() {
        for (;;) {
            std::unique_ptr<Connection> c;
            {
                std::unique_lock g(mu);
                work.wait(g, [&] { return stopping || !ready.empty(); });
                if (ready.empty()) break;
                c = std::move(ready.front());
                ready.pop_front();
                ++busy;
            }
            server->serveConnection(std::move(c));
            std::lock_guard g(mu);
            --busy;
            idleCv.notify_all();
        }
        std::lock_guard g(mu);
        --running;
        idleCv.notify_all();
    }
};

GuardedServer::GuardedServer(ConnectionLimits limits) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.limits = limits;
    m.server = this;
    new_task_queue = [] { return new InlineQueue(); };
    if (::pipe2(m.wake, O_CLOEXEC | O_NONBLOCK) != 0) m.wake[0] = m.wake[1] = -1;
    m.reader = std::thread([&m] { m.readLoop(); });
    m.running = limits.workers;
    for (std::size_t i = 0; i < limits.workers; ++i) m.workers.emplace_back([&m] { m.workLoop(); });
}

GuardedServer::~GuardedServer() {
    Impl& m = *impl_;
    {
        std::lock_guard g(m.mu);
        m.stopping = true;
        m.work.notify_all();
        m.slots.notify_all();
    }
    m.poke();
    if (m.reader.joinable()) m.reader.join();
    bool allEnded;
    {
        std::unique_lock g(m.mu);
        allEnded = m.idleCv.wait_for(g, std::chrono::seconds(3), [&] { return m.running == 0; });
    }
    if (!allEnded) {
        // A call that never returns keeps its worker: the process ends around it.
        for (auto& t : m.workers) t.detach();
        (void)impl_.release();
        return;
    }
    for (auto& t : m.workers) t.join();
    for (auto& c : m.ready) ::close(c->fd);
    for (auto& c : m.incoming) ::close(c->fd);
    ::close(m.wake[0]);
    ::close(m.wake[1]);
}

bool GuardedServer::drain(std::chrono::milliseconds grace) {
    Impl& m = *impl_;
    {
        std::lock_guard g(m.mu);
        m.stopping = true;
        m.slots.notify_all();
    }
    m.poke();
    if (m.reader.joinable()) m.reader.join();
    std::unique_lock g(m.mu);
    return m.idleCv.wait_for(g, grace, [&] { return m.busy == 0; });
}

void GuardedServer::closeAfterThisRequest() { tlClose = true; }

bool GuardedServer::clientGone() {
    if (tlFd < 0) return false;
    char b;
    ssize_t n = ::recv(tlFd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void GuardedServer::admitBody(std::size_t length) {
    Impl& m = *impl_;
    if (length <= m.limits.largeBody || tlSlot) return;
    std::unique_lock g(m.mu);
    m.slots.wait(g, [&] { return m.stopping || m.largeInUse < m.limits.largeBodiesAtOnce; });
    ++m.largeInUse;
    tlSlot = true;
}

void GuardedServer::finishResponse(httplib::Response& res) {
    if (res.status >= 400) tlClose = true;
    if (!tlClose) return;
    for (auto it = res.headers.begin(); it != res.headers.end();) {
        bool drop = strcasecmp(it->first.c_str(), "Connection") == 0 || strcasecmp(it->first.c_str(), "Keep-Alive") == 0;
        it = drop ? res.headers.erase(it) : std::next(it);
    }
    res.headers.emplace("Connection", "close");
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    Impl& m = *impl_;
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    sockaddr_in peer{}, local{};
    socklen_t len = sizeof peer;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        c->peer = ip;
        c->peerPort = ntohs(peer.sin_port);
    }
    len = sizeof local;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) == 0) c->localPort = ntohs(local.sin_port);
    {
        std::lock_guard g(m.mu);
        std::size_t& mine = m.perClient[c->peer];
        if (m.stopping || mine >= m.limits.perClient || m.open >= m.limits.total) {
            if (mine == 0) m.perClient.erase(c->peer);
            ::close(sock);
            return false;
        }
        ++mine;
        ++m.open;
    }
    int flags = ::fcntl(sock, F_GETFL);
    ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    c->deadline = Clock::now() + m.limits.headers;
    m.toReader(std::move(c));
    return true;
}

void GuardedServer::serveConnection(std::unique_ptr<Connection> c) {
    Impl& m = *impl_;
    tlClose = false;
    tlSlot = false;
    bool last = ++c->served >= m.limits.requestsPerConnection;
    {
        std::lock_guard g(m.mu);
        last = last || m.stopping;
    }
    bool closed = false;
    bool ok;
    {
        ConnectionStream strm(*c, Clock::now() + m.limits.body, m.limits.write);
        tlFd = c->fd;
        ok = process_request(strm, last, closed, nullptr);
        tlFd = -1;
    }
    if (tlSlot) {
        std::lock_guard g(m.mu);
        --m.largeInUse;
        m.slots.notify_one();
        tlSlot = false;
    }
    c->compact();
    bool stopping;
    {
        std::lock_guard g(m.mu);
        stopping = m.stopping;
    }
    if (stopping || !ok) {
        m.closeConnection(std::move(c));
        return;
    }
    if (closed || last || tlClose) {
        // The answer is out; what the client still sends (an unread body) is read and dropped
        // so that closing does not reset the connection before the client has read the answer.
        ::shutdown(c->fd, SHUT_WR);
        c->lingering = true;
        c->in.clear();
        c->deadline = Clock::now() + m.limits.linger;
    } else {
        c->idle = c->in.empty();
        c->deadline = Clock::now() + (c->idle ? m.limits.keepAlive : m.limits.headers);
    }
    m.toReader(std::move(c));
}

}  // namespace shell
