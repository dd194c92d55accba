/*
 * Starts the helper suspended, puts it in a job object and reads its output from a pipe. ReadFile
 * on this pipe has no time limit of its own, so a watch thread waits for the helper's end, the
 * stop event or the limit, and at the limit terminates the job, which wakes a blocked read. read
 * also checks the deadline itself, before and after waiting. The destructor has to signal and join
 * the watch thread before closing the handles that thread uses.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/windows_support.h"

#include <shellapi.h>

namespace platform {

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must still be quoted, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote give 2 × 1 + 1 =
        // 3 backslashes and the quote; the backslash in C:\dir stays single.
        line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // Backslashes at the end stand before the closing quote and are doubled, or they would escape
    // it: "C:\my dir\" is written "C:\my dir\\".
    line.append(2 * slashes, L'\\');
    line += L'"';
}

HANDLE nullDevice(DWORD access) {
    // TRUE makes the handle inheritable, which a handle in the attribute list must be.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

void closeIf(HANDLE h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace

struct HelperProcess::Impl {
    // Impl has no destructor of its own: HelperProcess closes these four, and start closes them by
    // hand when it fails.
    HANDLE process = nullptr, job = nullptr, out = nullptr, stop = nullptr;
    std::chrono::steady_clock::time_point deadline;
    std::thread watch;  // stops the job at the time limit
};

HelperProcess::HelperProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<HelperProcess> HelperProcess::start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                    std::chrono::milliseconds limit, int& error) {
    std::wstring line;
    appendQuoted(line, exe.wstring());
    for (const auto& a : args) appendQuoted(line, pathFromUtf8(a).wstring());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        error = win::lastErrno();
        return nullptr;
    }
    // CreatePipe made both ends inheritable; the reading end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE in = nullDevice(GENERIC_READ), err = nullDevice(GENERIC_WRITE);
    // Only these three reach the helper, whatever else is inheritable at the moment.
    HANDLE handed[] = {in, writeEnd, err};
    SIZE_T size = 0;
    // This first call is expected to fail and only reports the size needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attrs(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
    const bool listMade = InitializeProcThreadAttributeList(list, 1, 0, &size);
    // The list keeps a pointer to `handed`, so the array must live until the list is deleted.
    bool ok = in != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && listMade &&
              UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr, nullptr);
    STARTUPINFOEXW si{};
    // The size of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT.
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = writeEnd;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = list;
    PROCESS_INFORMATION pi{};
    auto impl = std::make_unique<Impl>();
    impl->job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jl{};
    // When the job's last handle closes, even because this program died, the system ends what is
    // in the job.
    jl.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ok = ok && impl->job && SetInformationJobObject(impl->job, JobObjectExtendedLimitInformation, &jl, sizeof jl);
    // Suspended until it is in the job, so nothing it starts can escape the limit.
    ok = ok && CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                              EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr,
                              &si.StartupInfo, &pi);
    // Read before the cleanup below can replace the last error.
    if (!ok) error = win::lastErrno();
    if (ok && !AssignProcessToJobObject(impl->job, pi.hProcess)) {
        error = win::lastErrno();
        // The job does not cover the helper at this point, so it is ended directly, still
        // suspended.
        TerminateProcess(pi.hProcess, 1);
        ok = false;
    }
    if (listMade) DeleteProcThreadAttributeList(list);
    closeIf(in);
    closeIf(err);
    // With this copy left open, ReadFile would never report the end of the output.
    CloseHandle(writeEnd);
    if (!ok) {
        closeIf(pi.hThread);
        closeIf(pi.hProcess);
        closeIf(impl->job);
        CloseHandle(readEnd);
        return nullptr;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    impl->process = pi.hProcess;
    impl->out = readEnd;
    // Manual reset and not yet signalled; the destructor sets it to let the watch thread go early.
    impl->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl->deadline = std::chrono::steady_clock::now() + limit;
    // At the limit the job ends, which closes the pipe's other end under a waiting read.
    impl->watch = std::thread([p = impl.get(), limit] {
        // `p` stays valid when the unique_ptr is moved into the object below, as the Impl itself
        // does not move.
        HANDLE both[] = {p->process, p->stop};
        if (WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT)
            TerminateJobObject(p->job, 1);
    });
    return std::unique_ptr<HelperProcess>(new HelperProcess(std::move(impl)));
}

HelperProcess::~HelperProcess() {
    SetEvent(impl_->stop);
    impl_->watch.join();
    // Ends processes the helper started, even if the helper itself is already gone.
    TerminateJobObject(impl_->job, 1);
    // Termination only begins with the call above; this waits until the helper has really ended.
    WaitForSingleObject(impl_->process, INFINITE);
    CloseHandle(impl_->out);
    CloseHandle(impl_->stop);
    CloseHandle(impl_->process);
    CloseHandle(impl_->job);
}

std::size_t HelperProcess::read(void* to, std::size_t n) {
    if (std::chrono::steady_clock::now() >= impl_->deadline) return 0;
    DWORD got = 0;
    // The count is capped to fit a DWORD. Once all writing ends are closed ReadFile fails with a
    // broken pipe, the normal end of the output.
    if (!ReadFile(impl_->out, to, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got, nullptr)) return 0;
    // Bytes that arrive as the time runs out are dropped, so output cut off by the limit ends with
    // 0.
    if (std::chrono::steady_clock::now() >= impl_->deadline) return 0;
    return got;
}

void useBinaryStdout() {
    // Text already buffered is written out under the old mode before the switch.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> utf8Arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    // The array and its strings are one block, freed by a single LocalFree; on failure the result
    // is empty.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return out;
    for (int i = 0; i < n; ++i) out.push_back(utf8(std::filesystem::path(wide[i])));
    LocalFree(wide);
    return out;
}

bool isExecutable(const std::filesystem::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // Windows has no execute bit to test, so any existing entry that is not a folder passes.
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::filesystem::path executablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result as long as the buffer means the path was cut off, so the buffer doubles, from
        // 260 to 520 and on, until the path fits.
        if (n < buf.size()) return std::filesystem::path(buf.substr(0, n));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform
