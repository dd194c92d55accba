// Browser mode under hostile clients, against the real executable over raw sockets: requests
// whose framing two readers could count differently, bodies smuggled behind a refusal,
// clients that send their headers slowly, connections without the token beside a call with
// it, bodies far above the largest call, and a stop while a call never ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <fstream>
#include <future>
#include <thread>

#include "files.h"
#include "served_process.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

// Counts the answers in a raw reply: each starts with the status line.
int answers(const std::string& everything) {
    int n = 0;
    for (std::size_t at = everything.find("HTTP/1.1 "); at != std::string::npos; at = everything.find("HTTP/1.1 ", at + 1))
        ++n;
    return n;
}

// The peak resident size of a process, in bytes.
long long peakBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

class BrowserGate : public ::testing::Test {
protected:
    void SetUp() override {
        s = std::make_unique<tbtest::ServedProcess>(tbtest::ServedFolders{data.path(), exports.path(), home.path(), tmp.path()});
        ASSERT_TRUE(s->ok()) << s->error();
        port = std::to_string(s->port());
        host = "Host: 127.0.0.1:" + port;
        token = "X-Tallowbrook-Token: " + s->token();
    }
    void TearDown() override {
        if (!s || !s->ok()) return;  // stopped by the test itself
        int status = s->stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->stderrText();
    }
    std::string users() {
        auto rows = tbtest::fileRows(data.file("tallowbrook.db"), "SELECT COUNT(*) FROM user");
        return rows.empty() ? "" : rows[0][0];
    }
    // A request that would create the first administrator if it ever ran.
    std::string smuggled() {
        std::string body = R"(["smuggled","管理员甲","Admin123"])";
        return "POST /api/call/CreateFirstAdmin HTTP/1.1\r\n" + host + "\r\n" + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    tbtest::TempDir data, exports, home, tmp;
    std::unique_ptr<tbtest::ServedProcess> s;
    std::string port, host, token;
};

TEST_F(BrowserGate, AmbiguousFramingAndRefusalsCloseTheConnectionSoNothingIsSmuggled) {
    const std::string json = "Content-Type: application/json";
    const std::string call = "/api/call/GetBootstrap";
    const std::string hidden = smuggled();
    const std::string len = "Content-Length: " + std::to_string(hidden.size());
    struct Case {
        const char* what;
        std::string head;  // request line and headers, without the blank line
        int status;
    };
    const Case cases[] = {
        {"refused for its token", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + json + "\r\nContent-Length: 2", 403},
        {"refused for its host", "POST " + call + " HTTP/1.1\r\nHost: evil.example\r\n" + token + "\r\n" + json + "\r\nContent-Length: 2", 403},
        {"refused for its type", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\nContent-Type: text/plain\r\nContent-Length: 2", 403},
        {"length and chunked", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: 2\r\nTransfer-Encoding: chunked", 400},
        {"chunked", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nTransfer-Encoding: chunked", 400},
        {"two lengths", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: 2\r\nContent-Length: 2", 400},
        {"signed length", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: +2", 400},
        {"hex length", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: 0x2", 400},
        {"listed length", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: 2,2", 400},
        {"space before the colon", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length : 2", 400},
        {"no length", "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json, 400},
        {"body on a GET", "GET / HTTP/1.1\r\n" + host + "\r\n" + len, 400},
    };
    for (const auto& c : cases) {
        // What follows the headers is "[]" (where a length says 2) and then a whole request
        // that would run if the server read it as the next one.
        std::string everything;
        tbtest::RawReply r = tbtest::rawExchange(s->port(), c.head + "\r\n\r\n[]" + hidden, &everything);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.head;
        EXPECT_EQ(answers(everything), 1) << c.what << ": " << everything;
        EXPECT_EQ(r.header("Connection"), "close") << c.what;
        EXPECT_FALSE(r.hasHeader("Keep-Alive")) << c.what;
        EXPECT_EQ(users(), "0") << c.what;
    }
    // The same connection goes on after an accepted request: keep-alive is not lost.
    std::string twice;
    std::string ok = "POST " + call + " HTTP/1.1\r\n" + host + "\r\n" + token + "\r\n" + json + "\r\nContent-Length: 2\r\n\r\n[]";
    tbtest::rawExchange(s->port(), ok + tbtest::rawRequest("POST", call, {host, token, json}, "[]"), &twice);
    EXPECT_EQ(answers(twice), 2) << twice;
}

TEST_F(BrowserGate, SlowHeadersHoldNoWorkerAndAreCutOff) {
    // Far more clients than workers, each sending one header line a second and never the end.
    constexpr int kSlow = 100;
    std::vector<int> fds;
    for (int i = 0; i < kSlow; ++i) {
        int fd = tbtest::connectTo("127.0.0.1", s->port());
        ASSERT_GE(fd, 0);
        std::string first = "GET / HTTP/1.1\r\n" + host + "\r\n";
        send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // The clients' pace is a line a second; the test waits on what the trickle sees.
    std::mutex mu;
    std::condition_variable seen;
    bool done = false;
    int rounds = 0, cutOff = 0;
    std::thread trickle([&] {
        std::vector<bool> closed(fds.size(), false);
        for (int round = 0; round < 30; ++round) {
            int cut = 0;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (closed[i]) continue;
                std::string line = "X-Slow-" + std::to_string(round) + ": 1\r\n";
                char b;
                if (send(fds[i], line.data(), line.size(), MSG_NOSIGNAL) < 0 || recv(fds[i], &b, 1, MSG_DONTWAIT) == 0) {
                    closed[i] = true;
                    ++cut;
                }
            }
            std::unique_lock g(mu);
            ++rounds;
            cutOff += cut;
            seen.notify_all();
            if (seen.wait_for(g, std::chrono::seconds(1), [&] { return done; })) break;
        }
    });
    auto waitUntil = [&](const std::function<bool()>& what) {
        std::unique_lock g(mu);
        return seen.wait_for(g, std::chrono::seconds(40), what);
    };
    // A real call goes through while they hang on (each has sent lines twice), without
    // waiting for them.
    ASSERT_TRUE(waitUntil([&] { return rounds >= 2; }));
    auto c = s->client();
    c.set_read_timeout(4);
    c.set_connection_timeout(4);
    Json answer = tbtest::ServedProcess::call(c, "GetBootstrap", Json::array());
    EXPECT_EQ(answer, Json::parse(R"({"ok":true,"result":{"hasUsers":false}})"));
    // Each one is cut off once its headers are overdue, long before it would finish.
    EXPECT_TRUE(waitUntil([&] { return cutOff == kSlow; })) << cutOff << " of " << kSlow << " cut off";
    {
        std::lock_guard g(mu);
        done = true;
        seen.notify_all();
    }
    trickle.join();
    for (int fd : fds) close(fd);
}

TEST_F(BrowserGate, ConnectionsWithoutTheTokenNeverStarveACallWithIt) {
    const std::string slowHeader = "GET / HTTP/1.1\r\n" + host + "\r\n";
    const std::string slowBody = "POST /api/challenge HTTP/1.1\r\n" + host +
                                 "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
    std::string unread;  // answers that are never read, asked for many times over
    for (int i = 0; i < 50; ++i) unread += "GET /index.html HTTP/1.1\r\n" + host + "\r\n\r\n";
    struct Attack {
        int count;
        const std::string* text;
    };
    struct Case {
        const char* what;
        std::vector<Attack> attacks;
    };
    const Case cases[] = {
        // More than the connections the server keeps open at once.
        {"a request line and one header, then nothing", {{600, &slowHeader}}},
        {"a challenge's headers and none of its body", {{80, &slowBody}}},
        {"page requests whose answers are never read", {{300, &unread}}},
        {"all of them at once", {{300, &slowHeader}, {80, &slowBody}, {100, &unread}}},
    };
    for (const auto& c : cases) {
        std::vector<int> fds;
        for (const auto& a : c.attacks)
            for (int i = 0; i < a.count; ++i) {
                int fd = tbtest::connectTo("127.0.0.1", s->port());
                ASSERT_GE(fd, 0) << c.what;
                send(fd, a.text->data(), a.text->size(), MSG_NOSIGNAL);
                fds.push_back(fd);
            }
        // The call beside them is answered; its time-out only keeps a failure from hanging.
        auto client = s->client();
        client.set_connection_timeout(15);
        client.set_read_timeout(15);
        EXPECT_EQ(tbtest::ServedProcess::call(client, "GetBootstrap", Json::array()),
                  Json::parse(R"({"ok":true,"result":{"hasUsers":false}})"))
            << c.what;
        for (int fd : fds) close(fd);
    }
}

TEST_F(BrowserGate, HugeBodiesAreRefusedBeforeTheyAreRead) {
    const long long before = peakBytes(s->pid());
    ASSERT_GT(before, 0);
    const std::size_t huge = 200u << 20;
    const std::string json = "Content-Type: application/json";
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"without the token", {host, json}, 403, "forbidden"},
        {"with the token", {host, token, json}, 413, "提交的内容过大，上限为 64 MB"},
    };
    for (const auto& c : cases) {
        int fd = tbtest::connectTo("127.0.0.1", s->port());
        ASSERT_GE(fd, 0);
        std::string head = "POST /api/call/CreateFirstAdmin HTTP/1.1\r\n";
        for (const auto& h : c.headers) head += h + "\r\n";
        head += "Content-Length: " + std::to_string(huge) + "\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        // The answer comes while the body is still being sent, and what is sent is dropped.
        std::string got;
        auto reader = std::async(std::launch::async, [&] {
            char b[4096];
            ssize_t n;
            while ((n = recv(fd, b, sizeof b, 0)) > 0) got.append(b, static_cast<std::size_t>(n));
        });
        std::string chunk(1u << 20, '[');
        for (std::size_t sent = 0; sent < huge; sent += chunk.size())
            if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        shutdown(fd, SHUT_WR);
        reader.get();
        close(fd);
        ASSERT_EQ(got.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.what << ": " << got.substr(0, 200);
        auto body = got.substr(got.find("\r\n\r\n") + 4);
        EXPECT_EQ(Json::parse(body, nullptr, false).value("error", ""), c.error) << c.what;
    }
    EXPECT_EQ(users(), "0");
    EXPECT_LT(peakBytes(s->pid()) - before, 32ll << 20) << "peak before " << before;
}

TEST_F(BrowserGate, AStopWaitsOnlyAFewSecondsForRequestsThatDoNotEnd) {
    EXPECT_EQ(s->call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"})["ok"], true);
    // A stored hash edited to bcrypt's highest cost: where it is checked, that takes days.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(data.file("tallowbrook.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db, "UPDATE user SET password_hash = substr(password_hash, 1, 4) || '31' || substr(password_hash, 7)",
                               nullptr, nullptr, &err),
                  SQLITE_OK)
            << (err ? err : "");
        sqlite3_free(err);
        sqlite3_close(db);
    }
    auto login = std::async(std::launch::async, [&] { return s->call("Login", {"admin", "Admin123"}); });
    // And a call whose body comes a byte at a time, within every per-read time-out.
    int fd = tbtest::connectTo("127.0.0.1", s->port());
    ASSERT_GE(fd, 0);
    std::string head = "POST /api/call/GetBootstrap HTTP/1.1\r\n" + host + "\r\n" + token +
                       "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n[";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::atomic<bool> stopTrickle{false};
    std::thread trickle([&] {
        for (int i = 0; i < 600 && !stopTrickle; ++i) {
            if (send(fd, " ", 1, MSG_NOSIGNAL) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = s->stopWithin(SIGTERM, std::chrono::seconds(30));
    stopTrickle = true;
    trickle.join();
    close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << " (-1: still running)";
    login.get();
    EXPECT_FALSE(std::filesystem::exists(data.file("tallowbrook.db-wal"))) << "the store was closed";
}

}  // namespace
