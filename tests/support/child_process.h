// Runs a piece of a test in a forked child process, optionally as an unprivileged user, so a
// read-only folder stays read-only even when the suite itself runs as root.
#pragma once

#include <functional>
#include <string>

namespace tbtest {

// Runs `body` in a child process and gives what it returned: empty text means success, any
// other text describes the failure. When `unprivileged` is set and the test runs as root, the
// child first switches to the user and group "nobody" (65534). A crash or an exception in the
// child is reported as a failure text.
std::string runInChild(const std::function<std::string()>& body, bool unprivileged);

// true when the process could not be denied access by file permissions alone (root).
bool permissionsIgnored();

}  // namespace tbtest
