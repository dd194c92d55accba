/*
 * Carries out the same operations with Win32 handles, turning failures into errno values through
 * win::lastErrno. openHandle chooses access, disposition and access list for both openFile, which
 * wraps the handle in a descriptor, and FileLock, which keeps it raw. FileLock locks the first
 * byte of its file with LockFileEx. FolderHold takes no lock: it relies on sharing modes, its open
 * handle refusing removal and making the unshared opening in abandoned fail. An empty lock or hold
 * is a null handle, so INVALID_HANDLE_VALUE is never stored.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <utility>

#include "platform/windows_support.h"

namespace platform {

namespace {

// Sharing deletion too lets a file be renamed or removed while it is open, as POSIX systems allow.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle with the owner-only DACL when it makes the file, or when it writes one found there.
HANDLE openHandle(const std::filesystem::path& path, Open how) {
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING, flags = FILE_ATTRIBUTE_NORMAL;
    switch (how) {
    case Open::Read: break;
    case Open::CreateNew:
    case Open::CreateNewShareable:
        access = GENERIC_WRITE | WRITE_DAC;
        disposition = CREATE_NEW;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    case Open::Replace:
        // WRITE_DAC is asked for because the access list of a file already there is rewritten
        // through this same handle further down.
        access = GENERIC_WRITE | WRITE_DAC;
        disposition = CREATE_ALWAYS;
        break;
    case Open::ReadWrite:
        access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC;
        disposition = OPEN_ALWAYS;
        // A link found at the path is opened as itself, so its target is neither locked nor
        // changed; O_NOFOLLOW refuses it instead.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        break;
    }
    win::OwnerOnly owner(false);
    // The security attributes take effect only when the file is made; a null pointer leaves it the
    // folder's inherited access list.
    HANDLE h = CreateFileW(path.c_str(), access, kShareAll, how == Open::CreateNewShareable ? nullptr : owner.attributes(),
                           disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        win::lastErrno();
        return h;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and tell so only through the last
    // error, which has to be read before another call replaces it.
    if (how != Open::Read && GetLastError() == ERROR_ALREADY_EXISTS) win::restrictHandle(h, false);
    return h;
}

}  // namespace

int openFile(const std::filesystem::path& path, Open how) {
    HANDLE h = openHandle(path, how);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const int mode = how == Open::Read ? _O_RDONLY : how == Open::ReadWrite ? _O_RDWR : _O_WRONLY;
    // On success the descriptor owns the handle, and closing it closes both.
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // The handle still belongs to this function when no descriptor could be made. errno is set
        // after the close so that the caller sees EMFILE.
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

int makeFolder(const std::filesystem::path& path) {
    win::OwnerOnly owner(true);
    return CreateDirectoryW(path.c_str(), owner.attributes()) ? 0 : win::lastErrno();
}

int flushFile(int fd) { return _commit(fd) == 0 ? 0 : errno; }

void flushFolder(const std::filesystem::path&) {}

int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy that is not one step.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return win::lastErrno();
}

int restrictToOwner(const std::filesystem::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return win::lastErrno();
    // Junctions carry this attribute as well as symbolic links, so both are refused.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return errno = ELOOP;
    // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS; the other flag
    // opens a link as itself.
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::lastErrno();
    const int rc = win::restrictHandle(h, false);
    CloseHandle(h);
    return rc;
}

std::optional<std::uint64_t> freeSpace(const std::filesystem::path& dir) {
    ULARGE_INTEGER mine{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(dir.c_str(), &mine, &total, &free)) return std::nullopt;
    // The first figure respects the user's disk quota and can be smaller than the volume's free
    // space.
    return static_cast<std::uint64_t>(mine.QuadPart);
}

FileLock::~FileLock() { close(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far ends here, before the other one is taken over.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

int FileLock::open(const std::filesystem::path& path) {
    close();
    HANDLE h = openHandle(path, Open::ReadWrite);
    if (h == INVALID_HANDLE_VALUE) return errno;
    handle_ = h;
    return 0;
}

bool FileLock::isOpen() const { return handle_ != nullptr; }

// LockFileEx cannot turn one hold into another: what the handle holds is let go first (an
// unlock of nothing fails harmlessly), as flock's conversion may drop it too.
void FileLock::lockShared() {
    if (!handle_) return;
    OVERLAPPED ov{};
    // Each lock and unlock in this class names the same range, one byte at offset 0, so that
    // holders meet. The byte need not exist, and an empty lock file works.
    UnlockFileEx(handle_, 0, 1, 0, &ov);
    ov = OVERLAPPED{};
    // No flags means shared and waiting.
    LockFileEx(handle_, 0, 0, 1, 0, &ov);
}

FileLock::Try FileLock::tryExclusive() {
    if (!handle_) return Try::Failed;
    OVERLAPPED ov{};
    // The shared hold is gone from here on, so after Held or Failed this object holds nothing, and
    // another process may take the lock in between.
    UnlockFileEx(handle_, 0, 1, 0, &ov);
    ov = OVERLAPPED{};
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) return Try::Taken;
    const DWORD e = GetLastError();
    // Both codes mean that the range could not be locked at once because of another holder.
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? Try::Held : Try::Failed;
}

void FileLock::close() {
    if (!handle_) return;
    // Closing the handle also ends the lock it holds.
    CloseHandle(handle_);
    handle_ = nullptr;
}

namespace {

// A folder's handle: the holder's lets others read and write in it but not remove it; the
// check's shares nothing, so any holder's handle refuses it.
HANDLE openFolder(const std::filesystem::path& dir, DWORD share) {
    return CreateFileW(dir.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

FolderHold::~FolderHold() { release(); }

int FolderHold::hold(const std::filesystem::path& dir) {
    release();
    const DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return win::lastErrno();
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return errno = ELOOP;
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return errno = ENOTDIR;
    // Leaving out FILE_SHARE_DELETE is what blocks removal and renaming. Two holders can coexist,
    // as both read and share reading; with flock the second would wait.
    HANDLE h = openFolder(dir, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) return win::lastErrno();
    handle_ = h;
    return 0;
}

void FolderHold::release() {
    if (!handle_) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

bool FolderHold::abandoned(const std::filesystem::path& dir) {
    const DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Sharing nothing conflicts with the read access of a holder's handle. Any other failure to
    // open also counts as not abandoned.
    HANDLE h = openFolder(dir, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace platform
