// Child processes for tests: a piece of a test run in a forked child, optionally as an
// unprivileged user, so a read-only folder stays read-only even when the suite itself runs as
// root; and programs a test starts, tied to its life.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tbtest {

// Runs `body` in a child process and gives what it returned: empty text means success, any
// other text describes the failure. When `unprivileged` is set and the test runs as root, the
// child first switches to the user and group "nobody" (65534). A crash or an exception in the
// child is reported as a failure text.
std::string runInChild(const std::function<std::string()>& body, bool unprivileged);

// Starts the program argv[0] with `env` as its whole environment, its standard output on
// `outFd` and its standard error appended to `errPath` (inherited when empty). The child is
// killed when this process ends, however it ends (a failed assertion that aborts, a crash,
// CTest's time limit), so no server a test started outlives it. -1 when it cannot start.
// REQUIRES: called on the thread that lives as long as the child should (the main thread).
pid_t spawnTied(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                const std::string& errPath);

// true when the process could not be denied access by file permissions alone (root).
bool permissionsIgnored();

}  // namespace tbtest
