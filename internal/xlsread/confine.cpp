#include "xlsread/confine.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "base/sanitized.h"

namespace xlsread {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the helper's system-call filter is written for x86-64 and AArch64"
#endif

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);

constexpr std::uint32_t argLow(int i) { return offsetof(seccomp_data, args) + 8 * i; }

class Filter {
public:
    // A call of another architecture ends the process.
    Filter() {
        load(offsetof(seccomp_data, arch));
        jumpUnless(kArch, kKill);
        load(offsetof(seccomp_data, nr));
#ifdef __X32_SYSCALL_BIT
        // x32 calls reach the same handlers under other numbers.
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
        ret(kKill);
#endif
    }

    void answer(long nr, std::uint32_t action) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
        ret(action);
    }

    // Decided by one argument: the call is allowed when `op` (BPF_JEQ, BPF_JSET) of argument
    // `arg` against `k` comes out as `holds`, and ends the process otherwise.
    void allowIf(long nr, int arg, std::uint16_t op, std::uint32_t k, bool holds) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
        load(argLow(arg));
        code_.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 1));
        ret(holds ? kAllow : kKill);
        ret(holds ? kKill : kAllow);
    }

    bool install() {
        ret(kKill);
        sock_fprog prog{static_cast<unsigned short>(code_.size()), code_.data()};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
    }

private:
    void load(std::uint32_t at) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at)); }
    void ret(std::uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
    void jumpUnless(std::uint32_t value, std::uint32_t action) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
        ret(action);
    }

    std::vector<sock_filter> code_;
};

}  // namespace

bool confine() {
    if (base::kSanitized) return true;
    const rlimit as{kAddressSpaceBytes, kAddressSpaceBytes};
    if (::setrlimit(RLIMIT_AS, &as) != 0) return false;
    Filter f;
    for (long nr : {SYS_read, SYS_write, SYS_lseek, SYS_close, SYS_fcntl, SYS_fstat, SYS_brk, SYS_munmap, SYS_mremap,
                    SYS_madvise, SYS_futex, SYS_rt_sigreturn, SYS_exit, SYS_exit_group})
        f.answer(nr, kAllow);
    // glibc's fstat is fstatat on the descriptor with an empty name; with a name it would look
    // a file up.
    f.allowIf(SYS_newfstatat, 3, BPF_JEQ, AT_EMPTY_PATH, true);
    // No memory becomes executable: code a hostile file brings along cannot run.
    f.allowIf(SYS_mmap, 2, BPF_JSET, PROT_EXEC, false);
    f.allowIf(SYS_mprotect, 2, BPF_JSET, PROT_EXEC, false);
#ifdef SYS_open
    f.answer(SYS_open, kRefuse);
    f.answer(SYS_creat, kRefuse);
#endif
    f.answer(SYS_openat, kRefuse);
    f.answer(SYS_openat2, kRefuse);
    return f.install();
}

}  // namespace xlsread
