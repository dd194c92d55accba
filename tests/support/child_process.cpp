/*
 * Forks the test process, runs the body in the child and sends its answer back through a pipe as
 * text. Checks recorded by the test framework inside the child stay in its memory, so the body
 * must report a failure through its returned text.
 */
#include "support/child_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace tbtest {

bool permissionsIgnored() { return ::geteuid() == 0; }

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
                // The groups must change before the user, because after setuid the child no longer
                // has the right to change them.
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
        // write may accept only part of the text, so the rest is sent in further rounds.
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
    for (;;) {
        // Reading to end of file comes before waitpid: a child with a message larger than the pipe
        // could not finish while the parent only waited.
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child process crashed";
    if (got.empty()) return "child process gave no answer";
    // The first character is the marker, so "0" gives empty text and "1no access" gives "no
    // access".
    return got[0] == '0' ? std::string() : got.substr(1);
}

}  // namespace tbtest
