/*
 * Turns folder and file work into single steps through the platform layer, and reports the first
 * failing system call as a base::Error with its path. A new file goes through a fixed order: its
 * name is claimed by creating it, the bytes are written, flushed and closed, and last the folder
 * is flushed. Folder flushes and permission changes are best effort and give the caller no result.
 * The two id functions share one alphabet, so a generated id passes the check made with the same
 * byte count.
 */
#include "core/store/files.h"

#include "base/errno_text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace core {

base::Error platformError(const std::string& what, const std::string& path, int err) {
    // Matched by exact text: a folder call under another name would be reported as a file's error.
    const bool folder = what == "mkdir" || what == "mkdtemp" || what == "opendir";
    return base::pathError(path, err, folder ? base::PathKind::Folder : base::PathKind::File);
}

namespace {

base::Status makeDirsFlushing(const std::string& path, bool flushNames) {
    // Each prefix is made in turn: "/x//y" tries "/x", "/x/" and "/x//y", where the repeated
    // folder falls into the EEXIST case. An empty path makes nothing and succeeds.
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string cur = path.substr(0, j);
        i = j + 1;
        if (cur.empty()) continue;
        int err = platform::makeFolder(platform::pathFromUtf8(cur));
        if (err == 0) {
            // The new name flushed in its parent: where a file system may lose a name change
            // on its own, the folder must not vanish under the files flushed into it.
            const std::size_t up = cur.rfind('/');
            if (flushNames) syncDir(up == std::string::npos ? "." : up == 0 ? "/" : cur.substr(0, up));
            continue;
        }
        struct stat st{};
        // stat follows links, so a link to a folder counts as the folder, as does one another
        // process made meanwhile.
        if (err == EEXIST && ::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        // Something other than a folder holds the name; "exists" would hide that.
        if (err == EEXIST) err = ENOTDIR;
        return platformError("mkdir", cur, err);
    }
    return {};
}

}  // namespace

base::Status makeDirs(const std::string& path) { return makeDirsFlushing(path, true); }

base::Status makeScratchDirs(const std::string& path) { return makeDirsFlushing(path, false); }

base::Status writeAndClose(int fd, const std::string& path, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the next pass continues at done.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return platformError("write", path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    // A committed row may name the file only once the file is on disk.
    if (int err = platform::flushFile(fd); err != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return platformError("fsync", path, err);
    }
    // A failed close is not repeated: the number may already belong to another open file.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return platformError("close", path, err);
    }
    return {};
}

base::Result<std::string> writeUniqueFile(const std::string& dir, long first,
                                          const std::function<std::string(long)>& name,
                                          const std::string& bytes) {
    // Only a taken name moves on to the next n, so name must give different names for different n.
    for (long n = first;; ++n) {
        std::string path = dir + "/" + name(n);
        int fd = platform::openFile(platform::pathFromUtf8(path), platform::Open::CreateNew);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return platformError("open", path, errno);
        }
        TB_TRY(writeAndClose(fd, path, bytes));
        // A committed row may name the file only once its name in the folder is on disk too.
        syncDir(dir);
        return path;
    }
}

void syncDir(const std::string& dir) { platform::flushFolder(platform::pathFromUtf8(dir)); }

void narrowToOwner(const std::string& path) {
    const std::filesystem::path p = platform::pathFromUtf8(path);
    std::error_code ec;
    // Reads the entry itself, so a link shows up as a link and is left alone.
    const auto type = std::filesystem::symlink_status(p, ec).type();
    if (ec || (type != std::filesystem::file_type::directory && type != std::filesystem::file_type::regular)) return;
    platform::restrictToOwner(p);
}

void narrowTreeToOwner(const std::string& dir) {
    namespace fs = std::filesystem;
    narrowToOwner(dir);
    std::error_code ec;
    fs::recursive_directory_iterator it(platform::pathFromUtf8(dir), fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) narrowToOwner(platform::utf8(it->path()));
}

std::string randomHexId(std::size_t bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string raw(bytes, '\0');
    platform::randomBytes(raw.data(), raw.size());
    std::string id;
    // Unsigned, so the shift gives 0 to 15: byte 0xAF becomes "af".
    for (unsigned char c : raw) {
        id += kHex[c >> 4];
        id += kHex[c & 15];
    }
    return id;
}

bool isHexId(const std::string& id, std::size_t bytes) {
    if (id.size() != 2 * bytes) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace core
