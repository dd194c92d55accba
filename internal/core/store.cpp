#include "core/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/errno_text.h"
#include "core/files.h"
#include "core/label_template.h"
#include "core/timeutil.h"

namespace core {
namespace {

const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS user (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        name TEXT NOT NULL,
        role TEXT NOT NULL DEFAULT 'operator',
        status TEXT NOT NULL DEFAULT '启用',
        created_at TEXT NOT NULL,
        last_login TEXT NOT NULL DEFAULT '')
    )",
    R"(CREATE TABLE IF NOT EXISTS asset (
        asset_no TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        category TEXT NOT NULL,
        model TEXT NOT NULL DEFAULT '',
        brand TEXT NOT NULL DEFAULT '',
        dept TEXT NOT NULL,
        owner TEXT NOT NULL,
        location TEXT NOT NULL DEFAULT '',
        purchase_date TEXT NOT NULL,
        price REAL NOT NULL,
        status TEXT NOT NULL,
        life_years INTEGER NOT NULL DEFAULT 5,
        residual_rate REAL NOT NULL DEFAULT 5,
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS asset_image (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        file_path TEXT NOT NULL,
        sort INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_asset_image_no ON asset_image(asset_no)",
    R"(CREATE TABLE IF NOT EXISTS issue_record (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        issue_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        user_name TEXT NOT NULL,
        dept TEXT NOT NULL,
        issue_date TEXT NOT NULL,
        return_date TEXT NOT NULL DEFAULT '',
        condition TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL,
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_issue_asset ON issue_record(asset_no, status)",
    R"(CREATE TABLE IF NOT EXISTS stocktake (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        scope_type TEXT NOT NULL,
        scope_value TEXT NOT NULL DEFAULT '',
        take_date TEXT NOT NULL,
        plan_qty INTEGER NOT NULL DEFAULT 0,
        real_qty INTEGER NOT NULL DEFAULT 0,
        gain_qty INTEGER NOT NULL DEFAULT 0,
        loss_qty INTEGER NOT NULL DEFAULT 0,
        status TEXT NOT NULL,
        created_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS stocktake_item (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL,
        asset_no TEXT NOT NULL,
        book_qty INTEGER NOT NULL DEFAULT 1,
        real_qty INTEGER NOT NULL DEFAULT 1,
        diff_type TEXT NOT NULL DEFAULT '正常',
        diff_note TEXT NOT NULL DEFAULT '')
    )",
    "CREATE INDEX IF NOT EXISTS idx_take_item_no ON stocktake_item(take_no)",
    R"(CREATE TABLE IF NOT EXISTS disposal (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        disposal_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        type TEXT NOT NULL,
        from_dept TEXT NOT NULL DEFAULT '',
        to_dept TEXT NOT NULL DEFAULT '',
        from_owner TEXT NOT NULL DEFAULT '',
        to_owner TEXT NOT NULL DEFAULT '',
        from_location TEXT NOT NULL DEFAULT '',
        to_location TEXT NOT NULL DEFAULT '',
        reason TEXT NOT NULL DEFAULT '',
        approver TEXT NOT NULL DEFAULT '',
        disposal_date TEXT NOT NULL,
        status TEXT NOT NULL DEFAULT '已执行',
        created_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS depreciation (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        period TEXT NOT NULL,
        monthly_amount REAL NOT NULL,
        accumulated REAL NOT NULL,
        net_value REAL NOT NULL,
        created_at TEXT NOT NULL,
        UNIQUE(asset_no, period))
    )",
    R"(CREATE TABLE IF NOT EXISTS oper_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        log_time TEXT NOT NULL,
        user_name TEXT NOT NULL,
        role TEXT NOT NULL,
        action TEXT NOT NULL,
        target TEXT NOT NULL DEFAULT '',
        source TEXT NOT NULL DEFAULT '本地')
    )",
    "CREATE INDEX IF NOT EXISTS idx_log_time ON oper_log(log_time)",
    R"(CREATE TABLE IF NOT EXISTS category (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        sort INTEGER NOT NULL DEFAULT 0,
        enabled INTEGER NOT NULL DEFAULT 1)
    )",
    R"(CREATE TABLE IF NOT EXISTS department (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        sort INTEGER NOT NULL DEFAULT 0,
        enabled INTEGER NOT NULL DEFAULT 1)
    )",
    R"(CREATE TABLE IF NOT EXISTS setting (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL)
    )",
    // The ledger's list order, so a page (and the export) walks the index instead of sorting
    // every asset; a stocktake's lines by number, so saving one line is one index probe.
    "CREATE INDEX IF NOT EXISTS idx_asset_created ON asset(created_at, asset_no)",
    // A code typed in another letter case finds its asset by one probe, not by a full scan.
    "CREATE INDEX IF NOT EXISTS idx_asset_no_nocase ON asset(asset_no COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_take_item_asset ON stocktake_item(take_no, asset_no)",
    // An asset's card reads its movements by asset number and its log rows by target.
    "CREATE INDEX IF NOT EXISTS idx_disposal_asset ON disposal(asset_no)",
    "CREATE INDEX IF NOT EXISTS idx_take_item_asset_no ON stocktake_item(asset_no)",
    "CREATE INDEX IF NOT EXISTS idx_log_target ON oper_log(target)",
    // The open issues by date: their list and the dashboard's oldest ones read only the open
    // records, however many returned ones the years have added.
    "CREATE INDEX IF NOT EXISTS idx_issue_status_date ON issue_record(status, issue_date)",
    // Repairs, and an asset's purchase papers and warranty, beside the ledger.
    R"(CREATE TABLE IF NOT EXISTS maintenance (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        maint_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        start_date TEXT NOT NULL,
        vendor TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL DEFAULT '',
        cost REAL NOT NULL DEFAULT 0,
        end_date TEXT NOT NULL DEFAULT '',
        result TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL,
        prior_status TEXT NOT NULL DEFAULT '',
        asset_stamp TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_asset ON maintenance(asset_no, status)",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_start ON maintenance(start_date, id)",
    R"(CREATE TABLE IF NOT EXISTS asset_extra (
        asset_no TEXT PRIMARY KEY,
        supplier TEXT NOT NULL DEFAULT '',
        invoice_no TEXT NOT NULL DEFAULT '',
        warranty_until TEXT NOT NULL DEFAULT '',
        updated_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS asset_attachment (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        file_name TEXT NOT NULL,
        file_path TEXT NOT NULL,
        size INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_asset_attachment_no ON asset_attachment(asset_no)",
    // A stocktake counted by scanning: its scanned lines, and the codes scanned that are no line.
    R"(CREATE TABLE IF NOT EXISTS stocktake_scan (
        take_no TEXT NOT NULL,
        asset_no TEXT NOT NULL,
        scanned_at TEXT NOT NULL,
        PRIMARY KEY (take_no, asset_no))
    )",
    R"(CREATE TABLE IF NOT EXISTS stocktake_extra_code (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL,
        code TEXT NOT NULL,
        kind TEXT NOT NULL,
        asset_no TEXT NOT NULL DEFAULT '',
        name TEXT NOT NULL DEFAULT '',
        dept TEXT NOT NULL DEFAULT '',
        category TEXT NOT NULL DEFAULT '',
        scanned_at TEXT NOT NULL,
        UNIQUE (take_no, code))
    )",
    // Document numbers by length, so the next number reads the largest ones only.
    "CREATE INDEX IF NOT EXISTS idx_issue_record_number_length ON issue_record(length(issue_no), issue_no)",
    "CREATE INDEX IF NOT EXISTS idx_disposal_number_length ON disposal(length(disposal_no), disposal_no)",
    "CREATE INDEX IF NOT EXISTS idx_stocktake_number_length ON stocktake(length(take_no), take_no)",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_number_length ON maintenance(length(maint_no), maint_no)",
};

const char* const kCategories[] = {"电子设备", "办公设备", "家具", "车辆", "仪器", "设备"};
const char* const kDepartments[] = {"行政部", "财务部", "综合部", "后勤组",
                                    "信息中心", "工程部", "仓储部"};
// An opening's random name: 16 bytes.
constexpr std::size_t kOpeningIdBytes = 16;

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// SQLite takes an empty file for a new database and would drop a write-ahead log beside it,
// which then holds the only copy of the data (the file was cut short): such a pair is left
// alone for recovery instead.
base::Status refuseEmptyFileBesideLog(const std::string& dir) {
    std::string path = joinPath(dir, "tallowbrook.db");
    struct stat db{}, wal{};
    if (::stat(path.c_str(), &db) == 0 && S_ISREG(db.st_mode) && db.st_size == 0 &&
        ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0)
        return base::Error("数据库文件为空，但预写日志 tallowbrook.db-wal 中仍有数据");
    return {};
}

// A database file this user may not write, in a folder they may, would be opened read-only,
// and SQLite would leave read-only -wal and -shm files beside it that keep failing every start
// after the file itself is made writable again.
base::Status refuseReadOnlyFile(const std::string& dir) {
    std::string path = joinPath(dir, "tallowbrook.db");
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
    const std::string db = joinPath(dir, "tallowbrook.db");
    // A data folder that is a link names the user's folder elsewhere: that folder is narrowed.
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        narrowToOwner(real);
        std::free(real);
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) narrowToOwner(db + suffix);
    narrowTreeToOwner(imageDir);
    narrowTreeToOwner(joinPath(dir, "attachments"));
    // SQLite creates a missing file with the umask's mode and gives -wal and -shm the mode of
    // the database file: made here first, all three are the owner's alone.
    int fd = ::open(db.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        ::fchmod(fd, kPrivateFileMode);
        ::close(fd);
    }
}

base::Status seedNames(Db& db, const char* table, const char* const* names, std::size_t n) {
    TB_ASSIGN_OR_RETURN(auto count, db.queryInt(std::string("SELECT COUNT(*) FROM ") + table));
    if (count != 0) return {};
    for (std::size_t i = 0; i < n; ++i) {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(std::string("INSERT INTO ") + table +
                                                " (name, sort, enabled) VALUES (?, ?, 1)"));
        TB_TRY(st.bindAll(names[i], static_cast<std::int64_t>(i + 1)).run());
    }
    return {};
}

}  // namespace

std::string databaseUri(const std::string& dataDir) {
    std::string path = joinPath(dataDir, "tallowbrook.db");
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
        base = joinPath(home, ".config");
    }
    return joinPath(base, "Tallowbrook");
}

base::Status createSchema(Db& db) {
    for (const char* sql : kSchema) TB_TRY(db.exec(sql));
    return {};
}

base::Result<std::unique_ptr<Store>> Store::Open() {
    auto dir = ResolveDataDir();
    if (!dir) return base::wrap("无法定位数据目录", dir.error());
    return openIn(*dir, true);
}

base::Result<std::unique_ptr<Store>> Store::OpenLocked(const std::string& dataDir) { return openIn(dataDir, false); }

base::Result<std::unique_ptr<Store>> Store::openIn(const std::string& dir, bool takeLock) {
    std::string imageDir = joinPath(dir, "images");
    if (auto st = makeDirs(imageDir, kPrivateDirMode); !st) return base::wrap("无法创建数据目录", st.error());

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
    if (auto st = s->migrate(); !st) return base::wrap("初始化数据库结构失败", st.error());
    TB_TRY(s->seed());
    return s;
}

base::Status Store::Close() {
    background_.drain();
    auto g = read();
    readCache_.clear();
    return db_->close();
}

base::Status Store::migrate() {
    auto g = read();
    return createSchema(*db_);
}

base::Status Store::seed() {
    // Two first starts on one new folder: the second sees the first one's names, instead of
    // counting none and failing on the names' uniqueness.
    auto w = write();
    TB_TRY(w.begun());
    TB_TRY(seedNames(*db_, "category", kCategories, std::size(kCategories)));
    TB_TRY(seedNames(*db_, "department", kDepartments, std::size(kDepartments)));
    TB_ASSIGN_OR_RETURN(auto st, db_->prepare("INSERT OR IGNORE INTO setting (key, value) VALUES (?, ?)"));
    TB_TRY(st.bindAll(kLabelTemplateKey, mustJSON(DefaultLabelTemplate)).run());
    return w.commit();
}

base::Result<std::string> Store::GetSetting(const std::string& key) {
    auto g = read();
    TB_ASSIGN_OR_RETURN(auto st, db_->prepare("SELECT value FROM setting WHERE key = ?"));
    TB_ASSIGN_OR_RETURN(bool found, st.bindAll(key).step());
    return found ? st.colText(0) : std::string();
}

base::Status Store::SetSetting(const std::string& key, const std::string& value) {
    auto g = read();
    TB_ASSIGN_OR_RETURN(auto st, db_->prepare(
        "INSERT INTO setting (key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    return st.bindAll(key, value).run();
}

void Store::WriteLog(const std::string& userName, const std::string& role,
                     const std::string& action, const std::string& target,
                     const std::string& source) {
    auto g = read();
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
    auto g = read();
    auto st = db_->prepare("DELETE FROM oper_log WHERE log_time < ?");
    if (!st) return 0;
    st->bindAll(cutoff);
    if (!st->run()) return 0;
    return db_->changes();
}

}  // namespace core
