/*
 * Starts the helper with posix_spawn and reads its output from a pipe under one deadline for the
 * object's whole life. start sets the deadline, and read waits with poll so that a silent helper
 * cannot block it past that moment. Once time is up read gives 0, and the destructor kills and
 * reaps the child.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/paths.h"

extern char** environ;

namespace platform {

struct HelperProcess::Impl {
    pid_t pid = -1;
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
};

HelperProcess::HelperProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<HelperProcess> HelperProcess::start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                    std::chrono::milliseconds limit, int& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 does not carry close-on-exec, so standard output survives the exec
    // while the pipe's original ends do not.
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing the program holds open (its database, sockets, other files) reaches the helper.
    posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
    const std::string program = exe.string();
    // The array only borrows its text from `program` and `args`, which must live until posix_spawn
    // returns.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto impl = std::make_unique<Impl>();
    int rc = posix_spawn(&impl->pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // posix_spawn returns its error instead of setting errno. The parent's writing end is already
    // closed here; left open, it would keep read from ever seeing the end of the output.
    if (rc != 0) {
        ::close(fds[0]);
        error = rc;
        return nullptr;
    }
    impl->fd = fds[0];
    impl->deadline = std::chrono::steady_clock::now() + limit;
    return std::unique_ptr<HelperProcess>(new HelperProcess(std::move(impl)));
}

HelperProcess::~HelperProcess() {
    ::kill(impl_->pid, SIGKILL);
    ::close(impl_->fd);
    // Reaping leaves no zombie. The wait is short, as SIGKILL cannot be caught or ignored.
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::size_t HelperProcess::read(void* to, std::size_t n) {
    for (;;) {
        // Rounded down to whole milliseconds: with 0.7 ms left this is 0 and the reading ends.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(impl_->deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{impl_->fd, POLLIN, 0};
        // The cap keeps the value within an int. With 150 seconds left and no output, the waits
        // are about 60, 60 and 30 seconds, the deadline being checked between them.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return 0;
        if (r == 0) continue;
        ssize_t got = ::read(impl_->fd, to, n);
        if (got < 0 && errno == EINTR) continue;
        // A closed pipe also wakes poll; bytes still in it are read first, then 0 comes.
        return got <= 0 ? 0 : static_cast<std::size_t>(got);
    }
}

void useBinaryStdout() {}

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool isExecutable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

std::filesystem::path executablePath() {
    std::error_code ec;
    // On Linux this link names the running program; the error_code form gives an empty path
    // instead of throwing.
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

}  // namespace platform
