// Files and folders as the data folder needs them on either system: opened binary and never
// inherited by a helper process, created for their owner alone, flushed, replaced in one step,
// locked between copies of the program. Failures are errno values (the Windows side maps its
// own codes onto them), so callers report them as they always have.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

enum class Open {
    Read,        // an existing file, read only
    CreateNew,   // a new file for writing; fails with EEXIST if any entry (a link too) is there
    CreateNewShareable,  // the same, its mode left to the umask (on Windows the folder's inherited
                         // ACL): a copy the user hands on, as an export
    Replace,     // for writing, made or emptied
    ReadWrite,   // for reading and writing, made if missing (a lock file)
};

// A descriptor, or -1 with errno set. A file it creates is its owner's alone (mode 0600 whatever
// the umask; on Windows an ACL granting only the owner) but with CreateNewShareable. Binary: no
// byte is translated.
int openFile(const std::filesystem::path& path, Open how);
// Makes one folder, its owner's alone (0700 whatever the umask; on Windows an ACL granting only
// the owner, inherited by what is made inside); 0 or the errno (EEXIST when any entry is there).
int makeFolder(const std::filesystem::path& path);
// The file's bytes on disk; 0 or the errno.
int flushFile(int fd);
// The folder's names on disk, so a file just made or renamed in it lasts; failures are
// ignored. Windows has no folder flush: the file's own flush and a write-through rename are all.
void flushFolder(const std::filesystem::path& dir);
// Puts `from` in the place of `to` in one step, replacing a file already there (MoveFileExW
// with replace and write-through on Windows); 0 or the errno.
int replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Leaves an existing file or folder to its owner alone: group and other bits dropped (on
// Windows an ACL granting only the owner, the inherited entries cut). Symbolic links are never
// followed; 0 or the errno.
int restrictToOwner(const std::filesystem::path& path);
// Bytes free to this user on the file system of `dir`; nothing when the system cannot tell.
std::optional<std::uint64_t> freeSpace(const std::filesystem::path& dir);

// What a lock or a hold keeps open: a descriptor, on Windows a handle.
#ifdef _WIN32
using Held = void*;
inline constexpr Held kNothingHeld = nullptr;
#else
using Held = int;
inline constexpr Held kNothingHeld = -1;
#endif

// A lock on a file between processes, shared or alone. The file is made (its owner's alone) if
// missing. It ends with the object.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the lock file; 0 or the errno (the object then holds nothing).
    int open(const std::filesystem::path& path);
    bool isOpen() const;
    // Shared, waiting for a holder alone to let go.
    void lockShared();
    // Alone without waiting, from shared or from nothing. Held: another holder has it; the
    // shared hold may be gone then, as a failed conversion drops it.
    enum class Try { Taken, Held, Failed };
    Try tryExclusive();
    // Lets go of the file entirely.
    void close();

private:
    Held handle_ = kNothingHeld;
};

// A folder held while its process runs (a temporary folder of this user's), so that another
// copy tells one in use from one left behind by a process that ended without clearing it up.
class FolderHold {
public:
    FolderHold() = default;
    ~FolderHold();
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

    // Holds `dir` (never through a symbolic link); 0 or the errno.
    int hold(const std::filesystem::path& dir);
    // Lets go; a folder is removed only after this on Windows, which removes none held open.
    void release();
    // Whether `dir` is there and held by nobody.
    static bool abandoned(const std::filesystem::path& dir);

private:
    Held handle_ = kNothingHeld;
};

}  // namespace platform
