#include "core/backup/backup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "core/store/data_folder.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"

namespace core {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMinKeep = 1, kMaxKeep = 365;
constexpr const char* kOutsideDataDir = "备份目录为相对路径时须位于数据目录内";

const std::regex& backupNamePattern() {
    static const std::regex re("^栖簿安备份_[0-9]{8}_[0-9]{6}(_[0-9]+)?\\.zip$");
    return re;
}

// A private folder for one backup's snapshot and links, inside the data folder (so the links
// stay on the pictures' file system); removed with everything in it. Its note names the
// archive's target, so that the next start can remove what a crash left beside it.
class WorkDir {
public:
    static base::Result<WorkDir> make(const WorkFolders& where) {
        TB_TRY(makeDirs(where.in));
        const std::string prefixPath = pathIn(where.in, where.prefix);
        std::string made = platform::makePrivateFolder(prefixPath);
        if (made.empty()) return platformError("mkdtemp", prefixPath + "XXXXXX", errno);
        return WorkDir(std::move(made));
    }
    WorkDir(WorkDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    ~WorkDir() { remove(); }
    void remove() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
        path_.clear();
    }
    const std::string& path() const { return path_; }

private:
    explicit WorkDir(std::string p) : path_(std::move(p)) {}
    std::string path_;
};

// The file a row names, found in this data folder: below `root` as the row says, or at the
// same place below `root` when the row was written for another folder. Empty when neither.
std::string localRelative(const std::string& path, const std::string& root) {
    std::string rel = relativeBelow(path, root);
    if (!rel.empty()) return rel;
    return findBelow(path, platform::utf8(platform::pathFromUtf8(root).filename()), root);
}

// Puts a second name on the file in the work folder; a copy where links cannot be made.
base::Status linkInto(const std::string& from, const std::string& to) {
    TB_TRY(makeScratchDirs(platform::utf8(platform::pathFromUtf8(to).parent_path())));
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    if (errno == EEXIST) return {};
    std::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec) return platformError("copy", from, ec.value());
    return {};
}

// The snapshot. REQUIRES: the connection lock is held.
base::Status takeSnapshot(Store& s, const std::string& dbPath) {
    int fd = platform::openFile(platform::pathFromUtf8(dbPath), platform::Open::CreateNew);
    if (fd < 0) return platformError("open", dbPath, errno);
    ::close(fd);
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("VACUUM INTO ?"));
    return st.bindAll(dbPath).run();
}

// The files the rows name, as the snapshot will hold them: read under the connection lock
// right before it, when nothing can change them in between.
struct NamedFiles {
    std::vector<std::string> images, attachments;
};

base::Result<NamedFiles> namedFiles(Store& s) {
    NamedFiles out;
    for (const auto& kind : {std::pair{"SELECT file_path FROM asset_image ORDER BY id", &out.images},
                             std::pair{"SELECT file_path FROM asset_attachment ORDER BY id", &out.attachments}}) {
        TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kind.first));
        std::vector<std::string>& paths = *kind.second;
        TB_TRY(st.eachRow([&](const Stmt& r) { paths.push_back(r.colText(0)); }));
    }
    return out;
}

// Still under the lock, while the snapshot is taken: a name in the work folder for every
// file named, so that a file removed right after the lock is released is still in the
// backup. The sources come sorted by entry.
base::Status linkFiles(Store& s, const NamedFiles& named, const std::string& work, std::vector<ArchiveSource>& files) {
    const struct {
        const std::vector<std::string>& paths;
        std::string root;
        const char* folder;
    } kinds[] = {{named.images, s.ImageDir(), kImagesFolder},
                 {named.attachments, attachmentsFolder(s.DataDir()), kAttachmentsFolder}};
    for (const auto& k : kinds) {
        std::set<std::string> seen;
        for (const auto& p : k.paths) {
            std::string rel = localRelative(p, k.root);
            if (rel.empty() || !seen.insert(rel).second) continue;
            std::string from = k.root + "/" + rel;
            std::error_code ec;
            if (!fs::is_regular_file(fs::symlink_status(from, ec))) continue;
            std::string entry = std::string(k.folder) + "/" + rel;
            TB_TRY(linkInto(from, work + "/" + entry));
            files.push_back({entry, work + "/" + entry});
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.entry < b.entry; });
    return {};
}

// The first half of a backup, taken under the connection lock: the database snapshot and a
// name for every file its rows name, in a work folder. The archive is made from these alone.
struct Snapshot {
    WorkDir work;
    std::string dbPath;
    Manifest m;
    std::vector<ArchiveSource> files;
};

// Whether the files' checksums are taken beside the snapshot, under the lock (a backup made
// while its caller waits), or later with the archive (a backup finished after its call).
enum class Hash { Now, Later };

base::Result<Snapshot> takeBackupSnapshot(Store& s, Hash hash) {
    TB_ASSIGN_OR_RETURN(WorkDir work, WorkDir::make(backupWorkFolders(s.DataDir())));
    Snapshot snap{std::move(work), {}, {}, {}};
    snap.dbPath = pathIn(snap.work.path(), kDbEntry);
    snap.m.imageRoot = s.ImageDir();
    snap.m.attachmentRoot = attachmentsFolder(s.DataDir());
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(NamedFiles named, namedFiles(s));
    base::Result<std::vector<ManifestFile>> linked = std::vector<ManifestFile>{};
    {
        std::jthread gather([&] {
            if (auto st = linkFiles(s, named, snap.work.path(), snap.files); !st) linked = st.error();
            else if (hash == Hash::Now) linked = hashFiles(snap.files);
        });
        TB_TRY(takeSnapshot(s, snap.dbPath));
    }
    if (!linked) return linked.error();
    snap.m.files = std::move(*linked);
    snap.m.createdAt = nowText();
    return snap;
}

// The second half: the archive written to `target` from the snapshot and read back. On
// failure nothing is left at or beside `target`.
base::Result<BackupInfo> archiveSnapshot(Snapshot& snap, const std::string& target) {
    {
        const std::string note = pathIn(snap.work.path(), kBackupTargetNote);
        int fd = platform::openFile(platform::pathFromUtf8(note), platform::Open::CreateNew);
        if (fd < 0) return platformError("open", note, errno);
        TB_TRY(writeAndClose(fd, note, target));
    }
    Manifest& m = snap.m;
    TB_ASSIGN_OR_RETURN(m.counts, tableCounts(snap.dbPath, false));
    // The snapshot is checked while the archive is written and read back; matching checksums
    // then prove that the archive's database is that checked file.
    base::Status checked;
    std::jthread check([&] { checked = checkDatabase(snap.dbPath, m); });
    std::vector<ArchiveSource> sources{{kDbEntry, snap.dbPath}};
    sources.insert(sources.end(), snap.files.begin(), snap.files.end());
    auto written = writeArchive(target, sources, m);
    if (!written) return written.error();
    const std::string work = snap.work.path();
    // The links have served once the archive is written: removed while it is read back.
    std::jthread tidy([&] {
        std::error_code ec;
        fs::remove_all(pathIn(work, kImagesFolder), ec);
        fs::remove_all(pathIn(work, kAttachmentsFolder), ec);
    });
    auto verified = verifyArchive(target, work, Extract::None, &*written);
    check.join();
    if (!checked || !verified) {
        ::unlink(target.c_str());
        return !checked ? checked.error() : verified.error();
    }
    return backupInfoOf(target, *verified);
}

BackupCounts countsOf(const std::map<std::string, std::int64_t>& c) {
    auto at = [&](const char* t) {
        auto it = c.find(t);
        return it == c.end() ? std::int64_t{0} : it->second;
    };
    return {at("asset"),     at("asset_image"), at("issue_record"),     at("disposal"),   at("stocktake"),
            at("user"),      at("oper_log"),    at("asset_attachment"), at("maintenance")};
}

std::int64_t fileSize(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// A relative folder lies in the data folder: one that would climb out of it (or names the
// data folder itself) is none. Absolute folders are as the user chose them on this machine.
std::string absoluteIn(Store& s, const std::string& dir) {
    if (!dir.empty() && dir.front() == '/') return dir;
    return relativeBelow(s.DataDir() + "/" + dir, s.DataDir()).empty() ? std::string() : s.DataDir() + "/" + dir;
}

// A probe file shows the folder takes new files.
base::Status checkWritable(const std::string& dir) {
    TB_TRY(makeDirs(dir));
    std::string tmpl = dir + "/.probe-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return platformError("create", dir, errno);
    ::close(fd);
    ::unlink(buf.data());
    return {};
}

}  // namespace

std::string backupFileName(const LocalTime& t) {
    return base::format("栖簿安备份_%04d%02d%02d_%02d%02d%02d.zip", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string relativeBelow(const std::string& path, const std::string& root) {
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '/')
        return {};
    std::string rel = path.substr(root.size() + 1);
    for (const auto& part : platform::pathFromUtf8(rel))
        if (part == ".." || part == "." || part.empty()) return {};
    return rel;
}

std::vector<std::string> relativeCandidates(const std::string& path, const std::string& folder) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] != folder) continue;
        std::string rel;
        bool ok = true;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (parts[j].empty() || parts[j] == "." || parts[j] == "..") ok = false;
            if (!rel.empty()) rel += '/';
            rel += parts[j];
        }
        if (ok) out.push_back(rel);
    }
    return out;
}

std::string findBelow(const std::string& path, const std::string& folder, const std::string& lookIn) {
    for (const auto& rel : relativeCandidates(path, folder)) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(lookIn + "/" + rel, ec))) return rel;
    }
    return {};
}

BackupInfo backupInfoOf(const std::string& path, const Manifest& m) {
    BackupInfo info;
    info.path = path;
    info.file = platform::utf8(platform::pathFromUtf8(path).filename());
    info.createdAt = m.createdAt;
    info.size = fileSize(path);
    info.counts = countsOf(m.counts);
    return info;
}

base::Result<BackupInfo> CreateBackup(Store& s, const std::string& target) {
    // An automatic backup still being finished is done first: one archive at a time.
    s.Later().drain();
    TB_ASSIGN_OR_RETURN(Snapshot snap, takeBackupSnapshot(s, Hash::Now));
    return archiveSnapshot(snap, target);
}

void removeUnfinishedBackups(const std::string& dataDir) {
    for (const WorkFolders& w : {backupWorkFolders(dataDir), earlierBackupWorkFolders(dataDir)}) {
        std::error_code ec;
        for (fs::directory_iterator it(w.in, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = platform::utf8(it->path().filename());
            std::error_code rm;
            if (name.rfind(w.prefix, 0) != 0 || !it->is_directory(rm)) continue;
            std::ifstream note(it->path() / kBackupTargetNote, std::ios::binary);
            std::string target((std::istreambuf_iterator<char>(note)), std::istreambuf_iterator<char>());
            if (!target.empty()) removeArchiveParts(target);
            fs::remove_all(it->path(), rm);
        }
    }
}

base::Result<BackupSettings> GetBackupSettings(Store& s) {
    BackupSettings out;
    TB_ASSIGN_OR_RETURN(std::string dir, s.GetSetting(kBackupDirKey));
    TB_ASSIGN_OR_RETURN(std::string keep, s.GetSetting(kBackupKeepKey));
    TB_ASSIGN_OR_RETURN(std::string daily, s.GetSetting(kBackupDailyKey));
    out.dir = absoluteIn(s, dir);
    if (out.dir.empty()) out.dir = absoluteIn(s, kBackupsFolder);
    if (!keep.empty()) {
        auto n = base::leadingInteger(keep);
        if (n.length == keep.size() && n.fits && n.value >= kMinKeep && n.value <= kMaxKeep) out.keep = n.value;
    }
    out.daily = daily == "1";
    return out;
}

base::Result<BackupSettings> SaveBackupSettings(Store& s, BackupSettings in) {
    in.dir = base::trim(in.dir);
    if (in.dir.empty()) return base::Error("请填写备份目录");
    if (in.keep < kMinKeep || in.keep > kMaxKeep) return base::Error("保留份数需在 1 至 365 之间");
    while (in.dir.size() > 1 && in.dir.back() == '/') in.dir.pop_back();
    in.dir = absoluteIn(s, in.dir);
    if (in.dir.empty()) return base::Error(kOutsideDataDir);
    if (auto st = checkWritable(in.dir); !st) return base::wrap("备份目录无法写入", st.error());
    auto w = s.Write();
    TB_TRY(w.begun());
    // A folder inside the data folder is kept relative, so it follows a restore elsewhere.
    std::string inside = relativeBelow(in.dir, s.DataDir());
    TB_TRY(s.SetSetting(kBackupDirKey, inside.empty() ? in.dir : inside));
    TB_TRY(s.SetSetting(kBackupKeepKey, std::to_string(in.keep)));
    TB_TRY(s.SetSetting(kBackupDailyKey, in.daily ? "1" : "0"));
    TB_TRY(w.commit());
    return in;
}

std::optional<BackupInfo> LastSavedBackup(Store& s) {
    auto path = s.GetSetting(kBackupLastKey);
    if (!path || path->empty()) return std::nullopt;
    auto m = readManifest(*path);
    if (!m) return std::nullopt;
    return backupInfoOf(*path, *m);
}

base::Result<std::vector<BackupInfo>> ListBackups(Store& s) {
    // A backup still being finished is listed once it is whole.
    WaitForBackups(s);
    TB_ASSIGN_OR_RETURN(BackupSettings set, GetBackupSettings(s));
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(set.dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = platform::utf8(it->path().filename());
        if (std::regex_match(name, backupNamePattern()) && it->is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.rbegin(), names.rend());
    std::vector<BackupInfo> out;
    for (const auto& n : names) {
        std::string path = set.dir + "/" + n;
        auto m = readManifest(path);
        if (m) {
            out.push_back(backupInfoOf(path, *m));
        } else {
            BackupInfo bad;
            bad.path = path;
            bad.file = n;
            bad.size = fileSize(path);
            bad.error = m.error().text();
            out.push_back(std::move(bad));
        }
    }
    return out;
}

void pruneBackups(const std::string& dir, std::int64_t keep) {
    // Only archives this program wrote count and go: a name it makes and a manifest it reads,
    // ordered by the manifests' times, so that a file planted under a later name neither
    // pushes a real backup out nor is removed itself.
    std::vector<std::pair<std::string, std::string>> ours;  // createdAt, name
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = platform::utf8(it->path().filename());
        std::error_code kind;
        if (!std::regex_match(name, backupNamePattern()) || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        auto m = readManifest(platform::utf8(it->path()));
        if (m) ours.emplace_back(m->createdAt, name);
    }
    std::sort(ours.rbegin(), ours.rend());
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(keep, 0)); i < ours.size(); ++i)
        fs::remove(dir + "/" + ours[i].second, ec);
    syncDir(dir);
}

void recordBackupOutcome(Store& s, const base::Status& st) {
    if (st) {
        auto g = s.Read();
        if (auto del = s.Database().prepare("DELETE FROM setting WHERE key = ?")) (void)del->bindAll(kBackupFailureKey).run();
    } else {
        (void)s.SetSetting(kBackupFailureKey, st.error().text());
    }
}

namespace {

// A backup's name in dir for the time at; two in one second (an import, then a restore): the
// second gets a suffix.
std::string freshBackupPath(const std::string& dir, const LocalTime& at) {
    std::string name = backupFileName(at);
    std::string path = dir + "/" + name;
    for (int n = 2; fs::exists(path); ++n)
        path = dir + "/" + name.substr(0, name.size() - 4) + "_" + std::to_string(n) + ".zip";
    return path;
}

}  // namespace

PendingBackup::~PendingBackup() { start(); }

void PendingBackup::start() {
    if (!job_) return;
    store_->Later().post(std::move(job_));
    job_ = nullptr;
}

PendingBackup BeginAutoBackup(Store& s, std::shared_ptr<std::optional<base::Result<BackupInfo>>> outcome) {
    auto taken = [&]() -> base::Result<std::pair<BackupSettings, Snapshot>> {
        TB_ASSIGN_OR_RETURN(BackupSettings set, GetBackupSettings(s));
        TB_TRY(makeDirs(set.dir));
        TB_ASSIGN_OR_RETURN(Snapshot snap, takeBackupSnapshot(s, Hash::Later));
        return std::pair{std::move(set), std::move(snap)};
    }();
    PendingBackup pending;
    if (!taken) {
        recordBackupOutcome(s, taken.error());
        if (outcome) *outcome = taken.error();
        return pending;
    }
    auto work = std::make_shared<std::pair<BackupSettings, Snapshot>>(std::move(*taken));
    const LocalTime at = toLocal(now());
    pending.store_ = &s;
    pending.job_ = [&s, work, at, outcome] {
        auto run = [&]() -> base::Result<BackupInfo> {
            const BackupSettings& set = work->first;
            // Archives are finished one at a time, so the names of the earlier ones are on disk.
            TB_ASSIGN_OR_RETURN(BackupInfo info, archiveSnapshot(work->second, freshBackupPath(set.dir, at)));
            pruneBackups(set.dir, set.keep);
            return info;
        };
        auto r = run();
        // The snapshot and its links go before the outcome is told.
        work->second.work.remove();
        recordBackupOutcome(s, r ? base::okStatus() : base::Status(r.error()));
        if (outcome) *outcome = std::move(r);
    };
    return pending;
}

void WaitForBackups(Store& s) { s.Later().drain(); }

base::Result<BackupInfo> BackupIntoFolder(Store& s) {
    TB_ASSIGN_OR_RETURN(BackupSettings set, GetBackupSettings(s));
    TB_TRY(makeDirs(set.dir));
    // Any archive still being made is finished first, so its name is on disk before this one's
    // is chosen.
    const LocalTime at = toLocal(now());
    s.Later().drain();
    TB_ASSIGN_OR_RETURN(BackupInfo info, CreateBackup(s, freshBackupPath(set.dir, at)));
    pruneBackups(set.dir, set.keep);
    return info;
}

base::Result<BackupInfo> AutoBackup(Store& s) {
    auto outcome = std::make_shared<std::optional<base::Result<BackupInfo>>>();
    BeginAutoBackup(s, outcome).start();
    WaitForBackups(s);
    return std::move(**outcome);
}

void DailyBackupIfDue(Store& s) {
    auto set = GetBackupSettings(s);
    if (!set || !set->daily) return;
    auto last = s.GetSetting(kBackupLastDailyKey);
    const std::string today = todayText();
    if (last && *last == today) return;
    if (AutoBackup(s)) (void)s.SetSetting(kBackupLastDailyKey, today);
}

}  // namespace core
