#include "shell/http_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

namespace shell {

using Clock = std::chrono::steady_clock;

struct Connection {
    platform::Socket fd = -1;
    std::string peer;
    int peerPort = 0, localPort = 0;
    std::string in;     // read and not yet consumed
    std::size_t at = 0;  // consumed part of `in`
    Clock::time_point deadline;
    std::uint64_t since = 0;  // order of arrival in the reader, oldest first to make room
    bool lingering = false;   // closing: what the client still sends is read and dropped
    bool idle = false;        // kept alive, waiting for the next request's first byte
    bool parsed = false;      // the request's headers are read; its body may still come
    bool trusted = false;     // the request being read or served (or the last one) is
    std::size_t bodyLength = 0;  // the request's Content-Length as first read
    std::size_t bodyAt = 0;      // where its body starts in `in`
    std::size_t served = 0;

    bool headersComplete() const { return in.find("\r\n\r\n", at) != std::string::npos; }
    // Drops the request just served, so that `in` starts with whatever the client has already sent
    // of the next one.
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

// Rounds down, so 0.4 ms left gives 0; a deadline in the past gives 0 too, which makes poll return
// at once. The cap keeps the value within an int.
int remainingMs(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1000000));
}

bool waitFor(platform::Socket fd, bool write, Clock::time_point deadline) {
    platform::PollItem p{fd, !write, write};
    return platform::pollSockets(&p, 1, remainingMs(deadline)) > 0;
}

// One request's view of its connection for httplib: reads come from what the header reader
// buffered, then from the socket until the body's deadline.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, Clock::time_point readDeadline, std::chrono::milliseconds write)
        : c_(c), readDeadline_(readDeadline), write_(write) {}

    bool is_readable() const override {
        return c_.at < c_.in.size() || waitFor(c_.fd, false, readDeadline_);
    }
    bool is_writable() const override { return waitFor(c_.fd, true, Clock::now() + write_); }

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
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(c_.fd, false, readDeadline_)) return -1;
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
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(c_.fd, true, Clock::now() + write_))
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

// The request line and headers of the block in in[at, end), read only as far as deciding
// where the request goes needs: httplib parses them again, strictly, on the worker.
struct Head {
    std::string method, target;
    httplib::Headers headers;
    std::size_t length = 0;  // 0 when absent or not a plain number (the gate refuses those)
};

Head readHead(const std::string& in, std::size_t at, std::size_t end) {
    Head h;
    std::size_t eol = in.find("\r\n", at);
    std::string_view line(in.data() + at, eol - at);
    std::size_t sp = line.find(' ');
    h.method = std::string(line.substr(0, sp));
    if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        h.target = std::string(rest.substr(0, rest.find(' ')));
    }
    for (std::size_t from = eol + 2; from < end;) {
        std::size_t next = in.find("\r\n", from);
        std::string_view l(in.data() + from, next - from);
        from = next + 2;
        std::size_t colon = l.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view v = l.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        h.headers.emplace(std::string(l.substr(0, colon)), std::string(v));
    }
    if (h.headers.count("Content-Length") == 1) {
        const std::string& v = h.headers.find("Content-Length")->second;
        if (!v.empty() && v.size() <= 18 && v.find_first_not_of("0123456789") == std::string::npos)
            h.length = static_cast<std::size_t>(std::stoull(v));
    }
    return h;
}

// A body may take the base time plus its length at the slowest rate a client may send.
Clock::time_point bodyDeadline(const ConnectionLimits& l, std::size_t length) {
    auto extra = std::chrono::milliseconds(length / std::max<std::size_t>(l.bodyBytesPerSecond / 1000, 1));
    return Clock::now() + l.body + extra;
}

// Per-request state of the worker serving it.
thread_local bool tlClose = false;
thread_local bool tlSlot = false;
thread_local platform::Socket tlFd = -1;

}  // namespace

struct GuardedServer::Impl {
    ConnectionLimits limits;
    GuardedServer* server = nullptr;
    Trust trust;

    std::mutex mu;
    std::condition_variable work, idleCv, slots;
    bool stopping = false;
    std::size_t open = 0;
    std::deque<std::unique_ptr<Connection>> ready;      // complete trusted requests
    std::deque<std::unique_ptr<Connection>> untrusted;  // complete requests without trust
    std::vector<std::unique_ptr<Connection>> incoming;  // for the reader
    std::size_t busy = 0, running = 0, busyUntrusted = 0;
    std::size_t largeInUse = 0;
    std::uint64_t arrivals = 0;  // the reader's only

    platform::Wakeup wake;
    std::thread reader;
    std::vector<std::thread> workers;

    void poke() { wake.poke(); }

    // REQUIRES: mu is not held.
    void closeConnection(std::unique_ptr<Connection> c) {
        platform::closeSocket(c->fd);
        std::lock_guard g(mu);
        --open;
    }

    void toReader(std::unique_ptr<Connection> c) {
        {
            std::lock_guard g(mu);
            incoming.push_back(std::move(c));
        }
        // Without this the reader would notice the connection only when its current poll ends, up
        // to about a second later.
        poke();
    }

    // Where a connection's request stands once read: true when it is complete (to a worker),
    // false while its body is still coming.
    bool parse(Connection& c) {
        if (!c.parsed) {
            std::size_t end = c.in.find("\r\n\r\n", c.at);
            Head h = readHead(c.in, c.at, end + 2);
            c.parsed = true;
            c.trusted = !trust || trust(h.method, h.target, h.headers);
            c.bodyLength = h.length;
            c.bodyAt = end + 4;
            if (h.length <= limits.smallBody) c.deadline = bodyDeadline(limits, h.length);
        }
        // A large body is read by the worker, once it has a slot for it.
        return c.bodyLength > limits.smallBody || c.in.size() - c.bodyAt >= c.bodyLength;
    }

    // REQUIRES: mu is not held.
    void dispatch(std::unique_ptr<Connection> c) {
        std::lock_guard g(mu);
        (c->trusted ? ready : untrusted).push_back(std::move(c));
        work.notify_one();
    }

    // With more connections open than the total, the oldest of those that have proved least
    // is closed: one closing anyway, then one still sending a request, one waiting for a
    // worker without trust, one kept alive idle after a request without trust, and last one
    // kept alive after a trusted request. Trusted requests being read or waiting stay.
    void makeRoom(std::vector<std::unique_ptr<Connection>>& waiting) {
        for (;;) {
            {
                std::lock_guard g(mu);
                if (open <= limits.total) return;
            }
            auto rank = [](const Connection& c) {
                if (c.lingering) return 0;
                if (!c.idle && !(c.parsed && c.trusted)) return 1;
                if (c.idle && !c.trusted) return 3;
                if (c.idle) return 4;
                return -1;
            };
            Connection* best = nullptr;
            int bestRank = 5;
            for (auto& c : waiting) {
                int r = c ? rank(*c) : -1;
                if (r >= 0 && (r < bestRank || (r == bestRank && c->since < best->since))) best = c.get(), bestRank = r;
            }
            std::unique_ptr<Connection> victim;
            if (bestRank > 2) {
                std::lock_guard g(mu);
                if (!untrusted.empty()) {
                    victim = std::move(untrusted.front());
                    untrusted.pop_front();
                }
            }
            if (!victim) {
                if (!best) return;
                for (auto& c : waiting)
                    if (c.get() == best) victim = std::move(c);
            }
            closeConnection(std::move(victim));
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        }
    }

    // The reader: every connection that is not being served or waiting for a worker is here.
    void readLoop() {
        std::vector<std::unique_ptr<Connection>> waiting;
        std::vector<platform::PollItem> fds;
        char scratch[16384];
        for (;;) {
            {
                std::lock_guard g(mu);
                for (auto& c : incoming) {
                    c->since = ++arrivals;
                    waiting.push_back(std::move(c));
                }
                incoming.clear();
                if (stopping) break;
            }
            makeRoom(waiting);
            auto now = Clock::now();
            // Finished, failed or late connections leave; complete ones go to a worker.
            for (auto& c : waiting) {
                if (!c->lingering && !c->idle && c->headersComplete() && parse(*c)) {
                    dispatch(std::move(c));
                } else if (now >= c->deadline) {
                    closeConnection(std::move(c));
                }
            }
            waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());

            fds.assign(1, platform::PollItem{wake.socket()});
            Clock::time_point next = now + std::chrono::seconds(1);
            for (auto& c : waiting) {
                fds.push_back(platform::PollItem{c->fd});
                next = std::min(next, c->deadline);
            }
            int n = platform::pollSockets(fds.data(), fds.size(), remainingMs(next) + 1);
            if (n < 0) break;
            if (fds[0].ready) wake.drain();
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].ready) continue;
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
                if (!c->parsed && c->in.size() - c->at > limits.headerBytes && !c->headersComplete())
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
            bool fromUntrusted = false;
            {
                std::unique_lock g(mu);
                auto canUntrusted = [&] { return !untrusted.empty() && busyUntrusted < limits.untrustedWorkers; };
                work.wait(g, [&] { return stopping || !ready.empty() || canUntrusted(); });
                if (!ready.empty()) {
                    c = std::move(ready.front());
                    ready.pop_front();
                } else if (canUntrusted()) {
                    c = std::move(untrusted.front());
                    untrusted.pop_front();
                    fromUntrusted = true;
                    ++busyUntrusted;
                } else {
                    break;
                }
                ++busy;
            }
            server->serveConnection(std::move(c));
            std::lock_guard g(mu);
            --busy;
            if (fromUntrusted) {
                --busyUntrusted;
                if (!untrusted.empty()) work.notify_one();
            }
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
    for (auto& c : m.ready) platform::closeSocket(c->fd);
    for (auto& c : m.untrusted) platform::closeSocket(c->fd);
    for (auto& c : m.incoming) platform::closeSocket(c->fd);
}

bool GuardedServer::drain(std::chrono::milliseconds grace) {
    Impl& m = *impl_;
    {
        std::lock_guard g(m.mu);
        m.stopping = true;
        m.slots.notify_all();
    }
    m.poke();
    // With the reader gone, no further connection can become ready during the wait below. Idle
    // workers are not notified here; the destructor does that.
    if (m.reader.joinable()) m.reader.join();
    std::unique_lock g(m.mu);
    return m.idleCv.wait_for(g, grace, [&] { return m.busy == 0; });
}

void GuardedServer::setTrust(Trust trust) { impl_->trust = std::move(trust); }

void GuardedServer::closeAfterThisRequest() { tlClose = true; }

bool GuardedServer::clientGone() {
    if (tlFd < 0) return false;
    char b;
    ssize_t n = ::recv(tlFd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void GuardedServer::admitBody(std::size_t length) {
    Impl& m = *impl_;
    // A body of exactly largeBody bytes needs no slot, and a request that holds one does not take
    // a second.
    if (length <= m.limits.largeBody || tlSlot) return;
    std::unique_lock g(m.mu);
    // Stopping lets a request through without a free slot. It is counted all the same, because
    // serveConnection takes one off whenever tlSlot is set.
    m.slots.wait(g, [&] { return m.stopping || m.largeInUse < m.limits.largeBodiesAtOnce; });
    ++m.largeInUse;
    tlSlot = true;
}

void GuardedServer::finishResponse(httplib::Response& res) {
    // A refused request may leave its body unread, and those bytes would be taken for the next
    // request on a kept-alive connection.
    if (res.status >= 400) tlClose = true;
    if (!tlClose) return;
    // The header map allows duplicates, so earlier values are removed before "close" is added.
    // Must run before the headers are written.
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
        // Above the total the reader makes room: refusing the newest would let connections
        // that never finish a request keep everyone else out.
        std::lock_guard g(m.mu);
        if (m.stopping) {
            platform::closeSocket(sock);
            return false;
        }
        ++m.open;
    }
    platform::setNonBlocking(sock);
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
        ConnectionStream strm(*c, bodyDeadline(m.limits, c->bodyLength), m.limits.write);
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
    c->parsed = false;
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
