// Browser mode locked down, against the real executable over raw sockets (so nothing tidies a
// request up on the way): a foreign Host, a foreign or "null" Origin, a missing or wrong
// token and a text/plain cross-site form post are refused and run nothing; "../" and encoded
// traversal find no file; every response carries the Content-Security-Policy; and the server
// listens on 127.0.0.1 alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "files.h"
#include "served_process.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

using Reply = tbtest::RawReply;
using tbtest::connectTo;

Reply raw(int port, const std::string& request) { return tbtest::rawExchange(port, request); }

std::string request(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                    const std::string& body = "") {
    return tbtest::rawRequest(method, path, headers, body);
}

// Each test gets its own server process on fresh folders, so a user count or a database left by
// one test cannot affect the next.
class Lockdown : public ::testing::Test {
protected:
    void SetUp() override {
        s = std::make_unique<tbtest::ServedProcess>(tbtest::ServedFolders{data.path(), exports.path(), home.path(), tmp.path()});
        // A fatal failure here makes gtest skip the test body but still run TearDown, which
        // therefore has to cope with a server that never came up.
        ASSERT_TRUE(s->ok()) << s->error();
        // The port is known only once the process is running, so the header lines the tests reuse
        // are built after the start.
        host = "Host: 127.0.0.1:" + std::to_string(s->port());
        token = "X-Tallowbrook-Token: " + s->token();
    }
    void TearDown() override {
        if (!s) return;
        // Stopping doubles as a check: a server that crashed during the test, or that dies of the
        // signal instead of exiting with 0, fails here with its stderr shown.
        int status = s->stop(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->stderrText();
    }
    // Counts users straight from the database file, so the check does not depend on what the
    // server says it did. An unreadable table gives "", which matches neither "0" nor "1" and so
    // fails the caller.
    std::string users() {
        auto rows = tbtest::fileRows(data.file("tallowbrook.db"), "SELECT COUNT(*) FROM user");
        return rows.empty() ? "" : rows[0][0];
    }

    // The folders are declared before the process, so they are destroyed after it and still exist
    // while it shuts down.
    tbtest::TempDir data, exports, home, tmp;
    std::unique_ptr<tbtest::ServedProcess> s;
    std::string host, token;
};

TEST_F(Lockdown, ForeignRequestsAreRefusedAndRunNothing) {
    const std::string port = std::to_string(s->port());
    // Creating the first administrator needs no login and leaves a visible trace: the user count
    // goes from 0 to 1 if a refused request runs after all.
    const std::string create = R"(["admin","管理员甲","Admin123"])";
    const std::string path = "/api/call/CreateFirstAdmin";
    // Browsers do not separate cookies by port, so this one may accompany requests that another
    // local server's page causes. The cases below expect it not to be enough for a call.
    const std::string cookie = "Cookie: tallowbrook_" + port + "=" + s->token();
    std::string wrong = s->token();
    // Changes just the first character, so the wrong token keeps the right length: "a1f" becomes
    // "b1f", and "71f" becomes "a1f".
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::vector<std::string> headers;
    };
    const std::string json = "Content-Type: application/json";
    const Case cases[] = {
        {"foreign host", {"Host: evil.example:" + port, token, json}},
        {"foreign host without a port", {"Host: 127.0.0.1", token, json}},
        {"another port", {"Host: 127.0.0.1:1", token, json}},
        {"a look-alike host", {"Host: 127.0.0.1.evil.example:" + port, token, json}},
        {"no host", {token, json}},
        {"foreign origin", {host, token, "Origin: http://evil.example", json}},
        {"null origin", {host, token, "Origin: null", json}},
        {"origin on another port", {host, token, "Origin: http://127.0.0.1:1", json}},
        {"https origin", {host, token, "Origin: https://127.0.0.1:" + port, json}},
        {"no token", {host, json}},
        {"wrong token", {host, "X-Tallowbrook-Token: " + wrong, json}},
        {"empty token", {host, "X-Tallowbrook-Token: ", json}},
        {"wrong cookie", {host, "Cookie: tallowbrook_" + port + "=" + wrong, json}},
        {"the token as a cookie, which every port is sent", {host, cookie, json}},
        {"cookie of another port", {host, "Cookie: tallowbrook_1=" + s->token(), json}},
        {"token in the query only", {host, json}},
        {"text/plain cross-site form post", {host, "Origin: http://evil.example", "Content-Type: text/plain"}},
        {"text/plain cross-site post with the cookie", {host, cookie, "Origin: http://evil.example",
                                                        "Content-Type: text/plain"}},
        {"form post from another site", {host, cookie, "Origin: http://evil.example",
                                         "Content-Type: application/x-www-form-urlencoded"}},
    };
    for (const auto& c : cases) {
        // This case is recognised by its label, so renaming it in the table means renaming it
        // here; otherwise it only repeats the "no token" case.
        std::string target = std::string(c.what) == "token in the query only" ? path + "?token=" + s->token() : path;
        Reply r = raw(s->port(), request("POST", target, c.headers, create));
        EXPECT_TRUE(r.status == 403 || r.status == 400) << c.what << ": " << r.status << " " << r.body;
        EXPECT_TRUE(r.hasHeader("Content-Security-Policy")) << c.what;
        // Checked after every case, since a refusal status alone would not show that the operation
        // was left unrun.
        EXPECT_EQ(users(), "0") << c.what;
    }
    // Dialog answers and polls are guarded the same way.
    EXPECT_EQ(raw(s->port(), request("GET", "/api/dialog?wait=0", {host})).status, 403);
    EXPECT_EQ(raw(s->port(), request("POST", "/api/dialog/1", {host, "Content-Type: application/json"}, "{}")).status, 403);
    EXPECT_EQ(raw(s->port(), request("GET", "/", {"Host: evil.example:" + port})).status, 403);

    // The same request with the server's own host, origin and token goes through.
    Reply ok = raw(s->port(), request("POST", path, {host, token, "Origin: http://127.0.0.1:" + port, json}, create));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(Json::parse(ok.body, nullptr, false), Json::parse(R"({"ok":true,"result":null})"));
    EXPECT_TRUE(ok.hasHeader("Content-Security-Policy"));
    // This also proves the body was valid all along, so the zeros above came from the refusals and
    // not from a bad argument.
    EXPECT_EQ(users(), "1");
}

TEST_F(Lockdown, TraversalFindsNoFileAndEveryAnswerCarriesThePolicy) {
    const char* const paths[] = {
        "/../../../../etc/passwd", "/assets/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
        "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "/assets/%2e%2e/%2e%2e/tallowbrook.db", "/..%2f..%2fetc%2fpasswd",
        "/..%5c..%5cwindows", "/assets/..%252f..%252fetc/passwd", "/./././../etc/passwd", "//etc/passwd",
        "/assets//../../etc/passwd", "/%00index.html", "/index.html%00.png", "/tallowbrook.db",
        "/../tallowbrook.db",
    };
    for (const char* p : paths) {
        Reply r = raw(s->port(), request("GET", p, {host}));
        EXPECT_TRUE(r.status == 404 || r.status == 400) << p << ": " << r.status;
        // "root:" would come from the password file and "SQLite format" from the header of a
        // database file, so leaked content is caught whatever the status.
        EXPECT_EQ(r.body.find("root:"), std::string::npos) << p;
        EXPECT_EQ(r.body.find("SQLite format"), std::string::npos) << p;
        EXPECT_TRUE(r.hasHeader("Content-Security-Policy")) << p;
    }
    // Everything else the server answers carries it too.
    const std::string cookie = "Cookie: tallowbrook_" + std::to_string(s->port()) + "=" + s->token();
    const std::vector<std::pair<std::string, std::string>> more = {
        {"GET", "/"}, {"GET", "/index.html"}, {"GET", "/tallowbrook-bridge.js"}, {"GET", "/?token=" + s->token()},
        {"GET", "/?token=wrong"}, {"GET", "/api/dialog?wait=0"}, {"GET", "/api/nothing"}, {"POST", "/api/call/Nothing"},
        {"POST", "/api/call/GetBootstrap"}, {"PUT", "/"}, {"DELETE", "/api/call/GetBootstrap"}, {"OPTIONS", "/api/call/Login"},
    };
    for (const auto& [method, p] : more) {
        // The statuses differ across this list and are not compared; what matters is that pages,
        // refusals, unknown names and unsupported methods all take a path that adds the header.
        Reply r = raw(s->port(), request(method, p, {host, cookie, "Content-Type: application/json"},
                                         method == "POST" ? "[]" : ""));
        EXPECT_NE(r.status, 0) << method << " " << p;
        EXPECT_TRUE(r.hasHeader("Content-Security-Policy")) << method << " " << p << ": " << r.status;
    }
}

TEST_F(Lockdown, ListensOnTheLoopbackAddressAlone) {
    // Another loopback address reaches any socket bound to all addresses, but not this one.
    int other = connectTo("127.0.0.2", s->port());
    EXPECT_LT(other, 0);
    // EXPECT does not end the test, so an unexpected connection still has to be closed.
    if (other >= 0) close(other);
    // Every listening socket of the port is 127.0.0.1's, and there is none on IPv6.
    char port[8];
    // The kernel's tables print ports as four upper-case hex digits, so port 8080 is looked for as
    // "1F90".
    std::snprintf(port, sizeof port, "%04X", s->port());
    int listening = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state;
            f >> slot >> local >> remote >> state;
            // State 0A is LISTEN; without that test, open or closing connections on the port would
            // be counted too. From "0100007F:1F90" the text after the colon, "1F90", is compared.
            if (state != "0A" || local.substr(local.find(':') + 1) != port) continue;
            ++listening;
            EXPECT_EQ(local, std::string("0100007F:") + port) << table;
        }
    }
    // Exactly one: with zero, the loop above would have compared nothing and passed.
    EXPECT_EQ(listening, 1);
}

TEST_F(Lockdown, ABurstOfNewConnectionsIsAnsweredInFull) {
    // Many connections opened at the same moment: none may be dropped unanswered.
    constexpr int kClients = 160;
    std::atomic<int> answered{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&] {
            // Threads spin here until all of them exist, so the connections arrive together and
            // not spread over the time thread creation takes.
            while (!go) {
            }
            Reply r = raw(s->port(), request("POST", "/api/call/GetBootstrap", {host, token, "Content-Type: application/json"}, "[]"));
            if (r.status == 200 && Json::parse(r.body, nullptr, false).value("ok", false)) answered++;
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    // The joins come first, so the count is final, and the locals the threads hold by reference
    // outlive them.
    EXPECT_EQ(answered.load(), kClients);
}

}  // namespace
