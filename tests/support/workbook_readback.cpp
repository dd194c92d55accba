/*
 * Runs a Python script as a child process, collects its standard output through a pipe and parses
 * that as JSON. Parsing happens only after the child has exited with status 0. Each early return
 * records a test failure and yields a null value.
 */
#include "support/workbook_readback.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace tbtest {

core::Json readWorkbook(const std::string& path) {
    const std::string script = std::string(TB_SOURCE_DIR) + "/tests/excelio/read_workbook.py";
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe's write end; both original descriptors can then
    // be closed in the child.
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::string python = "/usr/bin/python3";
    char* argv[] = {python.data(), const_cast<char*>(script.c_str()), const_cast<char*>(path.c_str()),
                    nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, python.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or read() would never report end of file.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot start " << python;
        return nullptr;
    }
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so try again.
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaped only after the pipe is drained: a child with more output than the pipe holds would
    // block on writing and never exit.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "openpyxl could not read " << path;
        return nullptr;
    }
    try {
        return core::Json::parse(out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "reader output is not JSON: " << e.what();
        return nullptr;
    }
}

}  // namespace tbtest
