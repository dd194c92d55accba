#include "core/backup/backup_restore.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "base/errno_text.h"
#include "base/text.h"
#include "core/store/data_folder.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/store.h"
#include "core/system/accounts.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace core {
namespace {

// A staged archive's id: 8 random bytes.
constexpr std::size_t kStagedIdBytes = 8;

namespace fs = std::filesystem;

// What a restore replaces: the database's journal files go first, so that no journal of the
// old database is ever beside the new one.
std::vector<std::string> journalNames() {
    std::vector<std::string> out;
    for (const char* suffix : kDatabaseSideSuffixes) out.push_back(std::string(kDatabaseFile) + suffix);
    return out;
}
const char* const kSwapped[] = {kDatabaseFile, kImagesFolder, kAttachmentsFolder};

// The folder holding the marker, flushed when the marker comes or goes.
std::string markerFolder(const RestorePlaces& p) { return platform::utf8(platform::pathFromUtf8(p.marker).parent_path()); }

bool exists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

base::Status moveTo(const std::string& from, const std::string& to) {
    if (int err = platform::replaceFile(platform::pathFromUtf8(from), platform::pathFromUtf8(to)); err != 0) return platformError("rename", from, err);
    return {};
}

// Flushes every folder below `dir`, and `dir` itself, so the names made there last.
void syncTree(const std::string& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) syncDir(platform::utf8(it->path()));
    syncDir(dir);
}

// Rows of `table` not yet below `newRoot`: a path below `knownRoot`, or else the longest
// place below a folder named like lookIn's, whose file is in `lookIn`, is rewritten to lie
// below `newRoot`. REQUIRES: inside the caller's transaction.
base::Result<std::int64_t> rebaseRows(Db& db, const char* table, const std::string& knownRoot,
                                      const std::string& lookIn, const std::string& newRoot, const char* folder) {
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(std::string("SELECT id, file_path FROM ") + table));
        TB_TRY(st.eachRow([&](const Stmt& r) { rows.emplace_back(r.colInt(0), r.colText(1)); }));
    }
    std::int64_t n = 0;
    TB_ASSIGN_OR_RETURN(auto up, db.prepare(std::string("UPDATE ") + table + " SET file_path = ? WHERE id = ?"));
    for (const auto& [id, path] : rows) {
        if (!relativeBelow(path, newRoot).empty() && knownRoot == newRoot) continue;
        std::string rel = relativeBelow(path, knownRoot);
        std::error_code ec;
        if (rel.empty() || !fs::is_regular_file(fs::symlink_status(lookIn + "/" + rel, ec)))
            rel = findBelow(path, folder, lookIn);
        if (rel.empty()) continue;
        std::string to = newRoot + "/" + rel;
        if (to == path) continue;
        up.reset();
        TB_TRY(up.bindAll(to, id).run());
        ++n;
    }
    return n;
}

// The settings that name places, in the extracted database, made the installation's: an
// archive's backup folder would have the next automatic backup write and prune elsewhere.
// REQUIRES: inside the caller's transaction.
base::Status keepMachineSettings(Db& db, Store& s) {
    TB_ASSIGN_OR_RETURN(auto del, db.prepare("DELETE FROM setting WHERE key = ?"));
    TB_ASSIGN_OR_RETURN(auto put, db.prepare("INSERT INTO setting (key, value) VALUES (?, ?)"));
    for (const char* key : kMachineSettingKeys) {
        TB_ASSIGN_OR_RETURN(std::string mine, s.GetSetting(key));
        del.reset();
        TB_TRY(del.bindAll(key).run());
        if (mine.empty()) continue;
        put.reset();
        TB_TRY(put.bindAll(key, mine).run());
    }
    return {};
}

// The rows of the extracted database written for this data folder, and its settings that
// name places this installation's.
base::Status rebaseExtracted(const std::string& dir, const Manifest& m, Store& s) {
    TB_ASSIGN_OR_RETURN(auto db, Db::open(databaseUri(dir)));
    // No journal beside the file that could be left behind at the swap.
    TB_TRY(db->exec("PRAGMA journal_mode = DELETE"));
    TB_TRY(db->exec("PRAGMA synchronous = FULL"));
    {
        Tx tx(*db);
        TB_TRY(tx.begun());
        TB_TRY(rebaseRows(*db, "asset_image", m.imageRoot, pathIn(dir, kImagesFolder), s.ImageDir(), kImagesFolder));
        auto hasAttachments = db->queryInt(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'asset_attachment'");
        if (hasAttachments && *hasAttachments > 0)
            TB_TRY(rebaseRows(*db, "asset_attachment", m.attachmentRoot, pathIn(dir, kAttachmentsFolder),
                              attachmentsFolder(s.DataDir()), kAttachmentsFolder));
        TB_TRY(keepMachineSettings(*db, s));
        TB_TRY(tx.commit());
    }
    return db->close();
}

base::Status writeMarker(const RestorePlaces& p) {
    const std::string& path = p.marker;
    int fd = platform::openFile(platform::pathFromUtf8(path), platform::Open::Replace);
    if (fd < 0) return platformError("open", path, errno);
    TB_TRY(writeAndClose(fd, path, "restore 1\n"));
    syncDir(markerFolder(p));
    return {};
}

// The swap's renames, from wherever a crash stopped them: every name still in the new folder
// is moved into place, what it replaces into the old folder first.
base::Status moveIn(const std::string& d, const RestorePlaces& p, const RestoreStep& step) {
    const std::string &oldDir = p.aside, &newDir = p.incoming;
    auto at = [&](const std::string& p) {
        if (step) step(p);
    };
    TB_TRY(makeDirs(oldDir));
    std::error_code ec;
    for (const std::string& j : journalNames()) {
        if (!exists(d + "/" + j)) continue;
        fs::remove_all(oldDir + "/" + j, ec);
        TB_TRY(moveTo(d + "/" + j, oldDir + "/" + j));
    }
    for (const char* x : kSwapped) {
        const std::string live = d + "/" + x, incoming = newDir + "/" + x, aside = oldDir + "/" + x;
        if (!exists(incoming)) continue;
        if (exists(live)) {
            fs::remove_all(aside, ec);
            TB_TRY(moveTo(live, aside));
            syncDir(oldDir);
            syncDir(d);
        }
        at(std::string("old:") + x);
        TB_TRY(moveTo(incoming, live));
        syncDir(d);
        at(std::string("new:") + x);
    }
    return {};
}

// The new data is in place for good: the marker goes, then the old data.
base::Status letGo(const RestorePlaces& p, const RestoreStep& step) {
    if (::unlink(p.marker.c_str()) != 0 && errno != ENOENT) return platformError("unlink", p.marker, errno);
    syncDir(markerFolder(p));
    if (step) step("unmarked");
    std::error_code ec;
    fs::remove_all(p.aside, ec);
    fs::remove_all(p.incoming, ec);
    return {};
}

base::Status completeSwap(const std::string& d, const RestorePlaces& p, const RestoreStep& step) {
    TB_TRY(moveIn(d, p, step));
    return letGo(p, step);
}

// A marker whose new data is gone while the live database is missing: the old data goes
// back, over whatever of the new data is in place, the database last, so that a crash in
// between finds the same state again.
bool rollBack(const std::string& d, const RestorePlaces& p) {
    const std::string& oldDir = p.aside;
    if (exists(pathIn(p.incoming, kDatabaseFile)) || exists(databasePath(d)) || !exists(pathIn(oldDir, kDatabaseFile)))
        return false;
    std::error_code ec;
    for (const std::string& j : journalNames())
        if (exists(oldDir + "/" + j) && !exists(d + "/" + j)) (void)moveTo(oldDir + "/" + j, d + "/" + j);
    for (auto x = std::rbegin(kSwapped); x != std::rend(kSwapped); ++x) {
        if (!exists(oldDir + "/" + *x)) continue;
        fs::remove_all(d + "/" + *x, ec);
        syncDir(d);
        (void)moveTo(oldDir + "/" + *x, d + "/" + *x);
    }
    syncDir(d);
    ::unlink(p.marker.c_str());
    syncDir(markerFolder(p));
    fs::remove_all(oldDir, ec);
    fs::remove_all(p.incoming, ec);
    return true;
}

// The data just swapped in, opened as the next start opens it and read as a login reads it.
base::Status proveSwapped(const std::string& d) {
    TB_ASSIGN_OR_RETURN(auto proof, Store::OpenLocked(d));
    auto account = FindLoginAccount(*proof, "admin");
    auto closed = proof->Close();
    if (!account) return account.error();
    return closed;
}

// Puts the old data back after its replacement failed its proof. The new database goes
// before the old data moves: from then on a crash leaves what the next start rolls back.
base::Status undoSwap(const std::string& d, const RestorePlaces& p) {
    std::error_code ec;
    // What came in where the old data had nothing, and the new database's journals.
    for (const char* x : kSwapped)
        if (std::string(x) != kDatabaseFile && !exists(pathIn(p.aside, x))) fs::remove_all(pathIn(d, x), ec);
    for (const std::string& j : journalNames()) fs::remove_all(pathIn(d, j), ec);
    if (::unlink(databasePath(d).c_str()) != 0 && errno != ENOENT) return platformError("unlink", databasePath(d), errno);
    syncDir(d);
    if (!rollBack(d, p)) return base::Error("无法放回原数据，下次启动时将再次尝试");
    return {};
}

}  // namespace

base::Result<StagedBackup> StageBackup(Store& s, const std::string& source) {
    const std::string staged = restorePlaces(s.DataDir()).staged;
    std::error_code ec;
    fs::remove_all(staged, ec);
    StagedBackup out{randomHexId(kStagedIdBytes), {}};
    const std::string dir = staged + "/" + out.id;
    TB_TRY(makeDirs(dir));
    std::string name = platform::utf8(platform::pathFromUtf8(source).filename());
    if (name.empty() || name == "." || name == "..") name = "backup.zip";
    const std::string copy = dir + "/" + name;
    fs::copy_file(source, copy, ec);
    if (ec) {
        // copy_file answers EINVAL for a folder.
        const int err = fs::is_directory(source, ec) ? EISDIR : ec.value();
        fs::remove_all(staged, ec);
        return invalidBackup("无法读取文件：" + base::pathError(source, err).text());
    }
    platform::restrictToOwner(platform::pathFromUtf8(copy));
    const std::string work = pathIn(dir, kRestoreCheckFolder);
    TB_TRY(makeDirs(work));
    auto m = verifyArchive(copy, work, Extract::Database);
    fs::remove_all(work, ec);
    if (!m) {
        fs::remove_all(staged, ec);
        return m.error();
    }
    out.info = backupInfoOf(copy, *m);
    out.info.path = source;
    return out;
}

base::Result<BackupInfo> RestoreStaged(Store& s, const std::string& id, const RestoreStep& step,
                                       const BeforeSwap& backUpFirst) {
    const std::string d = s.DataDir();
    const RestorePlaces places = restorePlaces(d);
    const std::string gone = "备份文件已失效，请重新选择备份文件";
    if (!isHexId(id, kStagedIdBytes)) return base::Error(gone);
    const std::string stagedDir = pathIn(places.staged, id);
    std::string archive;
    std::error_code ec;
    for (fs::directory_iterator it(stagedDir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) archive = platform::utf8(it->path());
    if (archive.empty()) return base::Error(gone);
    // Refused at once while another copy has the data open; checked again for the swap.
    if (!s.FolderLock().tryExclusive()) return base::Error(kOtherCopyMessage);
    s.FolderLock().shared();

    const std::string& newDir = places.incoming;
    fs::remove_all(newDir, ec);
    TB_TRY(makeDirs(newDir));
    auto prepare = [&]() -> base::Result<Manifest> {
        TB_ASSIGN_OR_RETURN(Manifest m, verifyArchive(archive, newDir, Extract::All));
        TB_TRY(makeDirs(pathIn(newDir, kImagesFolder)));
        TB_TRY(makeDirs(pathIn(newDir, kAttachmentsFolder)));
        TB_TRY(rebaseExtracted(newDir, m, s));
        int fd = platform::openFile(platform::pathFromUtf8(databasePath(newDir)), platform::Open::Read);
        if (int e = fd < 0 ? errno : platform::flushFile(fd); e != 0) {
            if (fd >= 0) ::close(fd);
            return platformError("fsync", databasePath(newDir), e);
        }
        ::close(fd);
        syncTree(newDir);
        return m;
    };
    auto m = prepare();
    if (!m) {
        fs::remove_all(newDir, ec);
        return m.error();
    }
    BackupInfo info = backupInfoOf(archive, *m);
    if (step) step("prepared");
    if (backUpFirst) {
        if (auto st = backUpFirst(); !st) {
            fs::remove_all(newDir, ec);
            return base::wrap("无法先备份当前数据", st.error());
        }
    }

    (void)s.Close();
    if (step) step("closed");
    // The store is closed either way: whoever opens it next takes the lock anew.
    struct Release {
        DataFolderLock& lock;
        ~Release() { lock.release(); }
    } release{s.FolderLock()};
    if (!s.FolderLock().tryExclusive()) {
        fs::remove_all(newDir, ec);
        return base::Error(kOtherCopyMessage);
    }
    TB_TRY(writeMarker(places));
    if (step) step("marked");
    TB_TRY(moveIn(d, places, step));
    if (auto proven = proveSwapped(d); !proven) {
        TB_TRY(undoSwap(d, places));
        return base::wrap("恢复的数据库无法打开，已保留原数据", proven.error());
    }
    TB_TRY(letGo(places, step));
    fs::remove_all(places.staged, ec);
    return info;
}

base::Status finishRestore(const std::string& d) {
    // A copy still running here owns these folders: its restore, if any, finishes itself.
    DataFolderLock lock(d);
    if (!lock.tryExclusive()) return {};
    // An earlier version's restore is finished, or cleared up, as this version's is.
    for (const RestorePlaces& p : {earlierRestorePlaces(d), restorePlaces(d)}) {
        std::error_code ec;
        if (exists(p.marker)) {
            if (!rollBack(d, p)) TB_TRY(completeSwap(d, p, {}));
        } else {
            // Cut short before its marker (nothing was swapped) or after it (only clearing up).
            fs::remove_all(p.incoming, ec);
            fs::remove_all(p.aside, ec);
        }
        fs::remove_all(p.staged, ec);
    }
    removeUnfinishedBackups(d);
    return {};
}

base::Result<std::int64_t> migrateFilePaths(Store& s) {
    std::int64_t pictures = 0, attachments = 0;
    {
        auto w = s.Write();
        TB_TRY(w.begun());
        const std::string root = attachmentsFolder(s.DataDir());
        TB_ASSIGN_OR_RETURN(pictures, rebaseRows(s.Database(), "asset_image", s.ImageDir(), s.ImageDir(), s.ImageDir(), kImagesFolder));
        TB_ASSIGN_OR_RETURN(attachments, rebaseRows(s.Database(), "asset_attachment", root, root,
                                                    root, kAttachmentsFolder));
        if (pictures + attachments == 0) return 0;
        TB_TRY(w.commit());
    }
    std::string target = base::format("%lld 张图片", static_cast<long long>(pictures));
    if (attachments > 0) target += base::format("，%lld 个附件", static_cast<long long>(attachments));
    s.WriteLog("系统", "", "迁移图片路径", target);
    return pictures + attachments;
}

}  // namespace core
