/*
 * Runs the real executable as a child process, either as a server that tests talk to over HTTP or
 * as one complete run with its output captured. ServedApp's constructor spawns the server and
 * parses the address line it prints, and the HTTP methods then work from the port and token found
 * there. pid_ stays positive while the child has still to be waited for. Both terminate and
 * waitForExit set it to -1 after waiting, so the child is reaped only once.
 */
#include "served_app.h"

#include "support/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace tbtest {

ServedApp::ServedApp(const std::vector<std::string>& extraArgs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // rfind with position 0 is a prefix test. The inherited values are dropped so that the
        // ones added below are the only entries of those names.
        if (v.rfind("TALLOWBROOK_DATA_DIR=", 0) == 0 || v.rfind("HOME=", 0) == 0 || v.rfind("TMPDIR=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("TALLOWBROOK_DATA_DIR=" + data_.path());
    env.push_back("HOME=" + home_.path());
    env.push_back("TMPDIR=" + tmp_.path());
    std::string exe = TB_EXE;
    std::string exportArg = exports_.path();
    std::vector<std::string> args = {exe, "--serve", "--port", "0", "--export-dir", exportArg};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = spawnTied(args, env, out[1], "");
    // The parent must give up its write end, or read would not report end of file when the child
    // exits before printing a line.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + exe);
    }

    // The first line, waiting at most a minute for the store to open.
    std::string buf;
    pollfd p{out[0], POLLIN, 0};
    // The 60000 ms limit applies to each poll, so it starts again after a partial line. A child
    // that exits makes poll return, and the read of 0 bytes ends the loop.
    while (buf.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char c[256];
        ssize_t n = read(out[0], c, sizeof c);
        if (n <= 0) break;
        buf.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    line_ = buf.substr(0, buf.find('\n'));
    // For an address ending in ":41234/?start=ab12" the groups are 41234, start and ab12: port_
    // becomes 41234, startSecret_ "ab12", and token_ stays empty.
    static const std::regex re(R"(^Tallowbrook serving on http://127\.0\.0\.1:(\d+)/\?(token|start)=([0-9a-f]+)$)");
    std::smatch m;
    if (!std::regex_match(line_, m, re)) {
        // The destructor does not run when a constructor throws, so the child has to be ended
        // here.
        terminate();
        throw std::runtime_error("unexpected first line: " + line_);
    }
    port_ = std::stoi(m[1]);
    (m[2] == "token" ? token_ : startSecret_) = m[3];
}

ServedApp::~ServedApp() {
    if (pid_ > 0) terminate();
}

// Waits without a time limit and returns the raw wait status, or -1 when the child was already
// reaped.
int ServedApp::terminate() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

httplib::Result ServedApp::exchange(const std::string& secret) {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Post("/api/start", core::Json{{"secret", secret}}.dump(), "application/json");
    if (r && r->status == 200) token_ = core::Json::parse(r->body).value("token", "");
    return r;
}

httplib::Result ServedApp::heartbeat(const std::string& page, bool closing) const {
    auto c = client();
    // set_default_headers replaces the whole set made by client(), so the token has to be given
    // again.
    c.set_default_headers({{"X-Tallowbrook-Token", token_}, {"X-Tallowbrook-Page", page}});
    return c.Post("/api/heartbeat", closing ? R"({"closing":true})" : "{}", "application/json");
}

int ServedApp::waitForExit(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    // A pidfd becomes readable when the process ends, which allows a wait with a time limit that
    // does not reap the child.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, static_cast<int>(limit.count() * 1000)) > 0;
    close(fd);
    // pid_ is kept on a time-out, so the destructor can still end the process.
    if (!ended) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

httplib::Client ServedApp::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120);
    c.set_default_headers({{"X-Tallowbrook-Token", token_}});
    return c;
}

core::Json ServedApp::call(const std::string& name, const core::Json& args) const {
    auto c = client();
    auto r = c.Post(("/api/call/" + name).c_str(), args.dump(), "application/json");
    if (!r) {
        ADD_FAILURE() << name << ": no answer";
        return {};
    }
    EXPECT_EQ(r->status, 200) << name;
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return core::Json::parse(r->body, nullptr, false);
}

void ServedApp::loginAdmin() const {
    EXPECT_EQ(call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"})["ok"], true);
    EXPECT_EQ(call("Login", {"admin", "Admin123"})["ok"], true);
}

RunResult runExecutable(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool replaced = false;
        // The "=" is part of the prefix, so replacing HOME leaves a variable such as HOMEPAGE
        // alone.
        for (const auto& [k, val] : env) replaced |= v.rfind(k + "=", 0) == 0;
        if (!replaced) vars.push_back(v);
    }
    for (const auto& [k, val] : env)
        if (!val.empty()) vars.push_back(k + "=" + val);
    std::vector<char*> envp;
    // envp points into the strings of vars, so vars must not change from here until the spawn.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {TB_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    TempDir dir;
    std::string outPath = dir.file("out"), errPath = dir.file("err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    RunResult r;
    // If the spawn fails, status stays -1, for which WIFEXITED is false, so callers that assert it
    // notice.
    if (posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &r.status, 0);
    posix_spawn_file_actions_destroy(&fa);
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

}  // namespace tbtest
