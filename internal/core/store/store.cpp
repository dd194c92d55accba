#include "core/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errno_text.h"
#include "core/store/data_folder.h"
#include "core/store/files.h"
#include "core/store/schema.h"
#include "core/store/timeutil.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace core {
namespace {

// An opening's random name: 16 bytes.
constexpr std::size_t kOpeningIdBytes = 16;

// SQLite takes an empty file for a new database and would drop a write-ahead log beside it,
// which then holds the only copy of the data (the file was cut short): such a pair is left
// alone for recovery instead.
base::Status refuseEmptyFileBesideLog(const std::string& dir) {
    const std::string path = databasePath(dir), log = path + kDatabaseSideSuffixes[0];
    struct stat db{}, wal{};
    if (::stat(path.c_str(), &db) == 0 && S_ISREG(db.st_mode) && db.st_size == 0 &&
        ::stat(log.c_str(), &wal) == 0 && wal.st_size > 0)
        return base::Error(std::string("数据库文件为空，但预写日志 ") + kDatabaseFile + kDatabaseSideSuffixes[0] +
                           " 中仍有数据");
    return {};
}

// A database file this user may not write, in a folder they may, would be opened read-only,
// and SQLite would leave read-only -wal and -shm files beside it that keep failing every start
// after the file itself is made writable again.
base::Status refuseReadOnlyFile(const std::string& dir) {
    std::string path = databasePath(dir);
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, 0) != 0) return {};
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
    int err = errno;
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) return {};
    return base::pathError(path, err);
}

// The data folder is the user's alone: folders 0700, files 0600. A folder an earlier version
// made readable by others is narrowed at every start; what cannot be changed (a file of
// another user) is left as it is, since SQLite still decides whether it can be used.
void keepPrivate(const std::string& dir, const std::string& imageDir) {
    const std::string db = databasePath(dir);
    // A data folder that is a link names the user's folder elsewhere: that folder is narrowed.
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        narrowToOwner(real);
        std::free(real);
    }
    narrowToOwner(db);
    for (const char* suffix : kDatabaseSideSuffixes) narrowToOwner(db + suffix);
    narrowTreeToOwner(imageDir);
    narrowTreeToOwner(attachmentsFolder(dir));
    // SQLite creates a missing file with the umask's mode and gives -wal and -shm the mode of
    // the database file: made here first, all three are the owner's alone.
    int fd = platform::openFile(platform::pathFromUtf8(db), platform::Open::CreateNew);
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::string databaseUri(const std::string& dataDir) {
    std::string path = databasePath(dataDir);
    // Characters that would start a query or a fragment, or an escape, are percent-encoded,
    // so no folder name can change how the file is opened. A backslash is an ordinary
    // character of a file name here and is encoded too, so it reaches the file system as is.
    std::string out = "file:";
    // "file://x" would name a host: an empty authority keeps a path that starts with "//".
    if (path.rfind("//", 0) == 0) out += "//";
    for (char c : path) {
        if (c == '%') out += "%25";
        else if (c == '?') out += "%3f";
        else if (c == '#') out += "%23";
        else if (c == '\\') out += "%5C";
        else out += c;
    }
    return out;
}

base::Result<std::string> ResolveDataDir() {
    const char* env = std::getenv("TALLOWBROOK_DATA_DIR");
    if (env && *env) return std::string(env);
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative $XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return base::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
        base = pathIn(home, ".config");
    }
    return pathIn(base, kDataFolderName);
}

base::Result<std::unique_ptr<Store>> Store::Open() {
    auto dir = ResolveDataDir();
    if (!dir) return base::wrap("无法定位数据目录", dir.error());
    return OpenIn(*dir, true);
}

base::Result<std::unique_ptr<Store>> Store::OpenLocked(const std::string& dataDir) { return OpenIn(dataDir, false); }

base::Result<std::unique_ptr<Store>> Store::OpenIn(const std::string& dir, bool takeLock) {
    std::string imageDir = imagesFolder(dir);
    if (auto st = makeDirs(imageDir); !st) return base::wrap("无法创建数据目录", st.error());

    // Before the file is opened: a restore by another copy finishes its swap first.
    DataFolderLock lock;
    if (takeLock) lock = DataFolderLock(dir);
    if (auto st = refuseEmptyFileBesideLog(dir); !st) return base::wrap("数据库连接失败", st.error());
    if (auto st = refuseReadOnlyFile(dir); !st) return base::wrap("无法打开数据库", st.error());
    keepPrivate(dir, imageDir);
    auto db = Db::open(databaseUri(dir));
    if (!db) return base::wrap("无法打开数据库", db.error());

    // The first real use of the file: a new (empty) file becomes a database here, and a file
    // that is not a database fails here (it is never replaced).
    for (const char* pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL",
                               "PRAGMA foreign_keys = ON", "PRAGMA synchronous = FULL",
                               "SELECT COUNT(*) FROM sqlite_master"}) {
        if (auto st = (*db)->exec(pragma); !st) return base::wrap("数据库连接失败", st.error());
    }

    std::unique_ptr<Store> s(new Store());
    s->lock_ = std::move(lock);
    s->db_ = std::move(*db);
    s->dataDir_ = dir;
    s->imageDir_ = imageDir;
    s->openingId_ = randomHexId(kOpeningIdBytes);
    if (auto st = s->Migrate(); !st) return base::wrap("初始化数据库结构失败", st.error());
    TB_TRY(s->Seed());
    return s;
}

base::Status Store::Close() {
    background_.drain();
    auto g = Read();
    readCache_.clear();
    return db_->close();
}

base::Status Store::Migrate() {
    auto g = Read();
    return createSchema(*db_);
}

base::Status Store::Seed() {
    // Two first starts on one new folder: the second sees the first one's names, instead of
    // counting none and failing on the names' uniqueness.
    auto w = Write();
    TB_TRY(w.begun());
    TB_TRY(seedNewData(*db_));
    return w.commit();
}

base::Result<std::string> Store::GetSetting(const std::string& key) {
    auto g = Read();
    TB_ASSIGN_OR_RETURN(auto st, db_->prepare("SELECT value FROM setting WHERE key = ?"));
    TB_ASSIGN_OR_RETURN(bool found, st.bindAll(key).step());
    return found ? st.colText(0) : std::string();
}

base::Status Store::SetSetting(const std::string& key, const std::string& value) {
    auto g = Read();
    TB_ASSIGN_OR_RETURN(auto st, db_->prepare(
        "INSERT INTO setting (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    return st.bindAll(key, value).run();
}

void Store::WriteLog(const std::string& userName, const std::string& role,
                     const std::string& action, const std::string& target,
                     const std::string& source) {
    auto g = Read();
    auto st = db_->prepare(
        "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    if (!st) return;
    st->bindAll(nowText(), userName, role, action, target, source.empty() ? "本地" : source);
    (void)st->run();
}

std::int64_t Store::CleanupLogs() {
    LocalTime t = toLocal(now());
    t.month -= 3;
    std::string cutoff = timestampText(toLocal(fromLocal(t)));
    auto g = Read();
    auto st = db_->prepare("DELETE FROM oper_log WHERE log_time < ?");
    if (!st) return 0;
    st->bindAll(cutoff);
    if (!st->run()) return 0;
    return db_->changes();
}

}  // namespace core
