// Browser mode's connection limits on the server itself, with limits small enough to reach:
// above the total the oldest unfinished request makes room for a newcomer, requests without
// trust are served by their own few workers, and large bodies beyond the number read at once
// wait, while small requests go on being served.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/http_connections.h"

namespace {

// A TCP connection to the server from the given loopback address.
int connectFrom(const char* from, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    // An answer that never comes fails the test instead of holding it.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void sendAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// The status line's code of the first answer on the connection, 0 when it closes first.
// Reads one whole answer (its head and its Content-Length body, so that nothing of it is left
// for the next one on the same connection) and gives its status; 0 when the connection closes.
int statusOf(int fd) {
    std::string got;
    char b[256];
    ssize_t n;
    auto whole = [&] {
        std::size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::size_t length = 0;
        std::size_t at = got.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
        return got.size() >= end + 4 + length;
    };
    while (!whole() && (n = ::recv(fd, b, sizeof b, 0)) > 0) got.append(b, static_cast<std::size_t>(n));
    return whole() && got.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(got.substr(9, 3)) : 0;
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A server on a free loopback port, serving until destroyed.
struct Served {
    shell::GuardedServer server;
    int port = 0;
    std::thread loop;

    explicit Served(shell::ConnectionLimits limits) : server(limits) {}
    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // Bound means listening: connections made before the loop runs wait to be accepted.
        loop = std::thread([this] { server.listen_after_bind(); });
    }
    ~Served() {
        server.stop();
        if (loop.joinable()) loop.join();
        server.drain(std::chrono::seconds(5));
    }
};

// Requests held in their handler until let go; declared after the server, it lets them go
// before the server ends, whatever the test's outcome.
struct Holds {
    std::mutex mu;
    std::condition_variable cv;
    int holding = 0;
    bool release = false;

    void hold() {
        std::unique_lock g(mu);
        ++holding;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
    }
    bool holdingReaches(int n) {
        std::unique_lock g(mu);
        return cv.wait_for(g, std::chrono::seconds(30), [&] { return holding == n; });
    }
    int held() {
        std::lock_guard g(mu);
        return holding;
    }
    void letGo() {
        std::lock_guard g(mu);
        release = true;
        cv.notify_all();
    }
    ~Holds() { letGo(); }
};

TEST(HttpConnections, AboveTheTotalTheOldestUnfinishedRequestMakesRoom) {
    shell::ConnectionLimits limits;
    limits.total = 4;
    // Long enough that only making room closes anything here.
    limits.headers = limits.keepAlive = std::chrono::seconds(60);
    Served s(limits);
    s.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    s.start();
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // One served and kept alive, then three that never finish their request line's headers.
    int kept = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(kept, 0);
    sendAll(kept, get);
    ASSERT_EQ(statusOf(kept), 200);
    std::vector<int> stuck;
    for (const char* from : {"127.0.0.2", "127.0.0.1", "127.0.0.3"}) {
        int fd = connectFrom(from, s.port);
        ASSERT_GE(fd, 0) << from;
        sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        stuck.push_back(fd);
    }
    // Each newcomer is served (and kept alive), and the oldest of the unfinished ones is
    // closed for it; the connections kept alive stay.
    std::vector<int> newcomers;
    for (std::size_t i = 0; i < stuck.size(); ++i) {
        int fd = connectFrom("127.0.0.1", s.port);
        ASSERT_GE(fd, 0);
        newcomers.push_back(fd);
        sendAll(fd, get);
        EXPECT_EQ(statusOf(fd), 200) << "newcomer " << i;
        EXPECT_EQ(statusOf(stuck[i]), 0) << "unfinished " << i;
    }
    sendAll(kept, get);
    EXPECT_EQ(statusOf(kept), 200);
    ::close(kept);
    for (int fd : stuck) ::close(fd);
    for (int fd : newcomers) ::close(fd);
}

TEST(HttpConnections, RequestsWithoutTrustHaveTheirOwnFewWorkers) {
    shell::ConnectionLimits limits;
    limits.workers = 2;
    limits.untrustedWorkers = 1;
    Served s(limits);
    Holds holds;
    s.server.setTrust([](const std::string&, const std::string&, const httplib::Headers& h) {
        return h.count("X-Trusted") == 1;
    });
    s.server.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        holds.hold();
        res.set_content("held", "text/plain");
    });
    s.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    s.start();
    const std::string hold = "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int first = connectFrom("127.0.0.1", s.port), second = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    sendAll(first, hold);
    ASSERT_TRUE(holds.holdingReaches(1));
    // The second one without trust waits for the first; a trusted request takes the other
    // worker (without the budget the second would hold it and this would go unanswered).
    sendAll(second, hold);
    int trusted = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(trusted, 0);
    sendAll(trusted, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trusted: 1\r\n\r\n");
    EXPECT_EQ(statusOf(trusted), 200);
    EXPECT_EQ(holds.held(), 1);
    holds.letGo();
    EXPECT_EQ(statusOf(first), 200);
    EXPECT_EQ(statusOf(second), 200);
    for (int fd : {first, second, trusted}) ::close(fd);
}

// Whether the thread is asleep (waiting on a lock, a condition or a socket).
bool asleep(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'S';
}

TEST(HttpConnections, LargeBodiesBeyondTheSlotsWaitWhileSmallOnesAreServed) {
    shell::ConnectionLimits limits;
    limits.largeBody = 16;
    limits.largeBodiesAtOnce = 2;
    Served s(limits);
    Holds holds;
    std::atomic<pid_t> waiterTid{0};
    std::atomic<bool> waiterAdmitted{false};
    // As the browser mode's gate does: a large body waits for its slot before it is read.
    s.server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
        const bool waiter = req.path == "/after";
        if (waiter) waiterTid = ::gettid();
        s.server.admitBody(req.has_header("Content-Length") ? std::stoul(req.get_header_value("Content-Length")) : 0);
        if (waiter) waiterAdmitted = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.server.Post("/hold", [&](const httplib::Request&, httplib::Response& res) {
        holds.hold();
        res.set_content("held", "text/plain");
    });
    for (const char* path : {"/after", "/small"})
        s.server.Post(path, [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    s.start();

    const std::string large(32, 'x');
    int a = connectFrom("127.0.0.1", s.port), b = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    sendAll(a, post("/hold", large));
    sendAll(b, post("/hold", large));
    ASSERT_TRUE(holds.holdingReaches(2)) << "both slots taken";
    // A third large body waits for a slot: its worker sleeps before reading it.
    int c = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(c, 0);
    sendAll(c, post("/after", large));
    while (!waiterAdmitted && (waiterTid == 0 || !asleep(waiterTid))) std::this_thread::yield();
    EXPECT_FALSE(waiterAdmitted) << "a third large body was read while two were";
    // A small one does not wait.
    int d = connectFrom("127.0.0.1", s.port);
    ASSERT_GE(d, 0);
    sendAll(d, post("/small", "tiny"));
    EXPECT_EQ(statusOf(d), 200);
    EXPECT_FALSE(waiterAdmitted);
    holds.letGo();
    EXPECT_EQ(statusOf(a), 200);
    EXPECT_EQ(statusOf(b), 200);
    EXPECT_EQ(statusOf(c), 200) << "served once a slot is free";
    EXPECT_TRUE(waiterAdmitted);
    for (int fd : {a, b, c, d}) ::close(fd);
}

}  // namespace
