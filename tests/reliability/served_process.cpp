/*
 * Starts the tallowbrook executable as a child process, learns its port and token from the first
 * line it prints, and lets tests talk to it over HTTP or bare sockets and end it by signal. The
 * constructor fills in the process id, port and token; client() and the calls built on it need the
 * last two. Once the process has been stopped and reaped, the id and port are cleared and ok()
 * turns false. The free functions build on this: a logged-in start, a thread that answers save
 * dialogs, and a kill timed by what a call has done so far.
 */
#include "served_process.h"

#include "sanitized.h"

#include "base/base64.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

extern char** environ;

namespace tbtest {

std::string servedExecutable() { return TB_EXE; }

namespace {
std::string lowered(std::string s) {
    // The cast matters because tolower is undefined for a negative char, which bytes above 127 can
    // be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

bool RawReply::hasHeader(const std::string& name) const {
    // The line break and the colon tie the match to a whole name, so "Type" does not match
    // "Content-Type". The status line comes first in head, so even the first header has a line
    // break before it.
    return lowered(head).find(lowered("\r\n" + name + ":")) != std::string::npos;
}

std::string RawReply::header(const std::string& name) const {
    // Lowering keeps the length, so a position found in the lowered copy also holds in head, and
    // the value is returned in its own case.
    std::string h = lowered(head), want = lowered("\r\n" + name + ":");
    auto at = h.find(want);
    if (at == std::string::npos) return "";
    at += want.size();
    // The last header has no line break after it, because rawExchange cuts head off before the
    // blank line; its value then runs to the end.
    auto end = head.find("\r\n", at);
    std::string v = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    return v;
}

// Takes a numeric IPv4 address, not a host name. The caller owns the descriptor and must close it.
int connectTo(const char* addr, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, addr, &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The request must make the server close the connection, as rawRequest's does, or the reading goes
// on. Status stays 0 when no connection is made or the answer does not begin with "HTTP/1.1 ".
RawReply rawExchange(int port, const std::string& request, std::string* everything) {
    RawReply r;
    int fd = connectTo("127.0.0.1", port);
    if (fd < 0) return r;
    // Without MSG_NOSIGNAL, a server that has already closed the connection could end the test
    // process with SIGPIPE.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fd);
    auto end = got.find("\r\n\r\n");
    r.head = got.substr(0, end);
    r.body = end == std::string::npos ? "" : got.substr(end + 4);
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 404 Not Found" gives 404.
    if (got.rfind("HTTP/1.1 ", 0) == 0) r.status = std::stoi(got.substr(9, 3));
    if (everything) *everything = got;
    return r;
}

std::string rawRequest(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                       const std::string& body) {
    std::string r = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& h : headers) r += h + "\r\n";
    if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n" + body;
    return r;
}

ServedProcess::ServedProcess(const ServedFolders& f) {
    // Counted over the whole test process, so a restart over the same folders does not write into
    // the earlier process's error file.
    static std::atomic<int> serial{0};
    std::string exe = servedExecutable();
    stderrPath_ = f.tmp + "/stderr-" + std::to_string(++serial) + ".txt";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    std::vector<std::string> env;
    // Inherited values are left out before the test's own are added, since with a name given twice
    // it is unsettled which one the child would see.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("TALLOWBROOK_DATA_DIR=", 0) == 0 || v.rfind("HOME=", 0) == 0 ||
            v.rfind("TMPDIR=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("TALLOWBROOK_DATA_DIR=" + f.data);
    env.push_back("HOME=" + f.home);
    env.push_back("TMPDIR=" + f.tmp);
    // Port 0 lets the system pick a free port, which is then read from the address line.
    std::vector<std::string> args = {exe, "--serve", "--port", "0", "--export-dir", f.exports};
    pid_ = spawnTied(args, env, out[1], stderrPath_);
    // With the parent's copy of the write end closed, a child that dies early ends the reading
    // below at once instead of after the full wait.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        error_ = "cannot start " + exe;
        return;
    }
    // The address line comes once the store is open; sanitizer builds start slowly.
    std::string buf;
    pollfd p{out[0], POLLIN, 0};
    // The limit of 120000 ms holds for each wait, not for the whole line, which may arrive in
    // pieces.
    while (buf.find('\n') == std::string::npos && poll(&p, 1, 120000) > 0) {
        char c[256];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        buf.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    std::string line = buf.substr(0, buf.find('\n'));
    static const std::regex re(R"(^Tallowbrook serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$)");
    std::smatch m;
    if (!std::regex_match(line, m, re)) {
        error_ = "unexpected first line: " + line + " / " + stderrText();
        // Reaps the child and clears pid_, so the destructor has nothing left to kill.
        stop(SIGKILL);
        return;
    }
    port_ = std::stoi(m[1]);
    token_ = m[2];
}

ServedProcess::~ServedProcess() {
    if (pid_ > 0) stop(SIGKILL);
}

std::string ServedProcess::stderrText() const {
    std::ifstream in(stderrPath_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

httplib::Client ServedProcess::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(300);
    c.set_write_timeout(300);
    c.set_default_headers({{"X-Tallowbrook-Token", token_}});
    return c;
}

core::Json ServedProcess::call(const std::string& name, const core::Json& args) const {
    auto c = client();
    return call(c, name, args);
}

core::Json ServedProcess::logInAdmin() const {
    // Login is tried first because the folder may already have its administrator from an earlier
    // start.
    core::Json login = call("Login", {"admin", "Admin123"});
    if (login["ok"] != true) {
        call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"});
        login = call("Login", {"admin", "Admin123"});
    }
    return login;
}

// A missing answer and a status other than 200 both come back under "transport", for example "HTTP
// 500". A body that is not JSON gives a discarded value rather than an exception.
core::Json ServedProcess::call(httplib::Client& c, const std::string& name, const core::Json& args) {
    auto r = c.Post(("/api/call/" + name).c_str(), args.dump(), "application/json");
    if (!r) return core::Json{{"transport", httplib::to_string(r.error())}};
    if (r->status != 200) return core::Json{{"transport", "HTTP " + std::to_string(r->status)}};
    return core::Json::parse(r->body, nullptr, false);
}

core::Json assetWithPictures(const std::string& name, const std::vector<std::string>& pictures) {
    core::Json images = core::Json::array();
    // The bytes need not be a real PNG; they are only encoded and labelled as one.
    for (const auto& bytes : pictures)
        images.push_back({{"fileName", "p.png"}, {"data", "data:image/png;base64," + base::base64Encode(bytes)}});
    return core::Json::array({{{"name", name}, {"category", "办公设备"}, {"dept", "财务部"}, {"owner", "张三"},
                               {"purchaseDate", "2024-01-15"}, {"price", 100}, {"status", "在用"}, {"images", images}}});
}

std::unique_ptr<ServedProcess> startLoggedIn(const ServedFolders& f) {
    auto s = std::make_unique<ServedProcess>(f);
    if (!s->ok()) {
        ADD_FAILURE() << s->error();
        return nullptr;
    }
    core::Json login = s->logInAdmin();
    EXPECT_EQ(login["ok"], true) << login.dump();
    return s;
}

// The thread uses the process by reference, so the process object must outlive this one. The last
// id seen goes along with each poll as "after", so that the next poll asks for a later dialog.
SaveDialogAnswerer::SaveDialogAnswerer(const ServedProcess& s, std::function<core::Json(std::int64_t id)> answer)
    : thread_([this, &s, answer = std::move(answer)] {
          auto c = s.client();
          // Replaces the client's 300 seconds, so that a poll left unanswered ends soon and the
          // loop looks at stop_ again.
          c.set_read_timeout(5);
          std::int64_t after = 0;
          while (!stop_) {
              auto r = c.Get(("/api/dialog?wait=1&after=" + std::to_string(after)).c_str());
              if (!r || r->status != 200) continue;
              core::Json d = core::Json::parse(r->body, nullptr, false);
              // With no dialog open the body may be null, which has no id to answer.
              if (!d.is_object()) continue;
              after = d["id"];
              c.Post(("/api/dialog/" + std::to_string(after)).c_str(), answer(after).dump(), "application/json");
          }
      }) {}

SaveDialogAnswerer::~SaveDialogAnswerer() {
    // Set before the join, as the loop has no other way to end.
    stop_ = true;
    thread_.join();
}

int ServedProcess::stopWithin(int sig, std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // The process's end is awaited on its pidfd, which becomes readable when it ends.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // The pidfd is opened before the signal, while the id surely still names this child.
    kill(pid_, sig);
    if (pidfd < 0) return -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Tried before each wait, so a child that has already ended is reaped even with a limit of
        // zero. The poll only tells that it ended; the status is collected here on the next pass.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{pidfd, POLLIN, 0};
        // Giving up leaves pid_ set, so a later stop or the destructor can still kill the process.
        if ((r < 0 && errno != EINTR) || left.count() <= 0 || (poll(&p, 1, static_cast<int>(left.count())) == 0)) {
            close(pidfd);
            return -1;
        }
    }
    close(pidfd);
    pid_ = -1;
    port_ = 0;
    return status;
}

// Waits without a limit, starting again when a signal interrupts it. Clearing pid_ makes a second
// stop return -1 instead of signalling an id the system may have reused.
int ServedProcess::stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    port_ = 0;
    return status;
}

bool killAt(ServedProcess& s, const std::function<void()>& call, const std::function<bool()>& reached,
            const std::function<bool()>& over) {
    std::atomic<bool> answered{false};
    std::thread t([&] {
        call();
        answered = true;
    });
    // Sanitized builds run slower and get 120 seconds instead of 30; after that the process is
    // killed even if the step was never seen.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kSanitized ? 120 : 30);
    bool seen = false;
    // Looks again without sleeping, so that short steps are less easily missed. Once the call has
    // answered and over() holds, reached() gets one final look.
    for (bool last = false; !last && std::chrono::steady_clock::now() < giveUp;) {
        // The end looked at first: a step that lasts is then seen below.
        last = answered && over();
        if ((seen = reached())) break;
    }
    // The kill comes before the join: it breaks the connection, so a call still waiting returns,
    // whereas joining first would let the call finish.
    s.stop(SIGKILL);
    t.join();
    return seen;
}

}  // namespace tbtest
