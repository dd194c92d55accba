/*
 * Forks children for tests in two ways: one child runs a callback and sends its result back
 * through a pipe, the other turns into a separate program that dies with its starter. The
 * callback's child puts 0 or 1 before its answer, and the parent weighs that mark together with
 * the exit status to tell success, failure and a crash apart.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace tbtest {

bool permissionsIgnored() { return ::geteuid() == 0; }

pid_t spawnTied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                const std::string& errPath) {
    // Everything the child uses is made before the fork: between it and exec only
    // async-signal-safe calls are made.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    // Both the child's pid and the -1 of a failed fork leave here; only the child goes on.
    if (pid != 0) return pid;
    // Killed with this process; one that ended before this line is caught by the check.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    if (::dup2(outFd, 1) < 0) ::_exit(127);
    if (!errPath.empty()) {
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
}

std::string runInChild(const std::function<std::string()>& body, bool unprivileged) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string msg;
        try {
            if (unprivileged && ::geteuid() == 0) {
                gid_t g = 65534;
                // Groups change before the user: once setuid has given up root, the process may no
                // longer change its groups.
                if (::setgroups(1, &g) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    msg = "cannot switch to an unprivileged user";
            }
            if (msg.empty()) msg = body();
        } catch (const std::exception& e) {
            msg = std::string("exception: ") + e.what();
        } catch (...) {
            msg = "unknown exception";
        }
        // Always report something, so an empty answer can only mean success.
        std::string out = msg.empty() ? "0" : "1" + msg;
        std::size_t off = 0;
        while (off < out.size()) {
            ssize_t n = ::write(fds[1], out.data() + off, out.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    // End of file comes only because the parent closed its own write end above. Reading before
    // waitpid lets a child whose message is larger than the pipe holds finish writing instead of
    // blocking for good.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child process crashed";
    if (got.empty()) return "child process gave no answer";
    // Takes the mark off: "0" gives empty text, "1disk full" gives "disk full".
    return got[0] == '0' ? std::string() : got.substr(1);
}

}  // namespace tbtest
