// File-system helpers for the data folder: folders made for the owner alone, new files written
// whole and flushed before a committed row may name them, and modes narrowed to the owner. The
// data folder and everything in it are the user's alone (folders 0700, files 0600; owner-only
// ACLs on Windows): platform::openFile and platform::makeFolder make them so.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace core {

// "path：<the errno's Chinese text>", the cause of a failed system call `what` on path; a
// folder's call (mkdir, mkdtemp, opendir) reads a missing path as a missing folder.
base::Error platformError(const std::string& what, const std::string& path, int err);

// mkdir -p; folders made here are the owner's alone whatever the umask, existing ones stay as
// they are.
base::Status makeDirs(const std::string& path);
// The same without flushing the new names: for a work folder that is removed after use, where
// a folder lost by a crash costs nothing.
base::Status makeScratchDirs(const std::string& path);

// Writes the bytes to a file just created as fd (platform::openFile), flushes it to disk and
// closes fd; on failure the partial file is removed. fd is closed in every case.
base::Status writeAndClose(int fd, const std::string& path, const std::string& bytes);

// Writes the bytes to a new file of the data folder: `dir`/name(n) for the first n from
// `first` that no entry (a link neither) has yet, mode 0600, flushed with its name in the
// folder. Gives its path; the cause of a failure is the system's.
base::Result<std::string> writeUniqueFile(const std::string& dir, long first,
                                          const std::function<std::string(long)>& name,
                                          const std::string& bytes);

// Flushes a folder, so that a name just made in it lasts; failures are ignored.
void syncDir(const std::string& dir);

// Drops the group and other permission bits of a folder or regular file (never through a
// symbolic link); a missing path or a failure is ignored.
void narrowToOwner(const std::string& path);
// narrowToOwner on a folder and everything below it; symbolic links are not followed.
void narrowTreeToOwner(const std::string& dir);

// A random name (a staged folder's, a login's key): `bytes` random bytes as lower-case hex,
// and its check (which keeps a name sent by the page from reaching outside the staging folder).
std::string randomHexId(std::size_t bytes);
bool isHexId(const std::string& id, std::size_t bytes);

}  // namespace core
