/*
 * Copies a chosen file into a folder for its asset and keeps one database row per copy, through
 * which the file is later listed, found, copied out or deleted. Adding writes the file before its
 * row, and deleting removes the row before its file, so an interruption between the two leaves a
 * stray file and not a row that points nowhere. New files are read and written without the
 * connection lock, which is why the asset is checked once before and again inside the transaction.
 * Stored paths must resolve to a place inside the attachments folder before a file is given out or
 * deleted through its row.
 */
#include "core/ledger/attachments.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text.h"
#include "core/ledger/assets.h"
#include "core/ledger/images.h"
#include "core/store/data_folder.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"

namespace core {
namespace fs = std::filesystem;

namespace {

fs::path attachmentRoot(Store& s) { return platform::pathFromUtf8(attachmentsFolder(s.DataDir())); }

// Whether `path`, resolved, lies strictly inside the resolved attachments folder.
bool insideRoot(Store& s, const std::string& path) {
    // A NUL would end the path early at the system call, so the file opened would not be the one
    // judged here.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists and accepts a missing tail, so a
    // path whose file is gone can still be judged. The root goes through the same steps, or a link
    // above the data folder would make the two differ.
    fs::path file = fs::weakly_canonical(fs::absolute(platform::pathFromUtf8(path), ec), ec);
    if (ec) return false;
    fs::path root = fs::weakly_canonical(fs::absolute(attachmentRoot(s), ec), ec);
    if (ec) return false;
    std::string prefix = root.native();
    // The closing slash keeps a sibling out: with root /d/att, the file /d/att2/x does not start
    // with "/d/att/".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return file.native().size() > prefix.size() && file.native().compare(0, prefix.size(), prefix) == 0;
}

const char* const kWriteFailed = "附件写入失败";

// The chosen file's name as kept and later proposed to a save dialog: cleaned as a picture
// folder's name, with no leading dot (a hidden file) and no run of dots, which the dialog
// would refuse.
std::string storedFileName(const std::string& given) {
    std::string name;
    // For a name that is empty or all dots the search gives npos, at which substr would throw; min
    // turns that into an empty rest, which imageFolderName makes "_". Otherwise "..a...b.pdf"
    // becomes "a.b.pdf".
    for (char c : given.substr(std::min(given.find_first_not_of('.'), given.size())))
        if (c != '.' || name.empty() || name.back() != '.') name += c;
    return imageFolderName(name);
}

base::Result<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::Error("无法读取附件文件");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return base::Error("无法读取附件文件");
    return bytes;
}

constexpr auto kAttachmentColumns = columns<Attachment>(
    "id, file_name, size, created_at",
    [](Attachment& a) {
        return std::tie(a.id, a.fileName, a.size, a.createdAt);
    });

// The tied fields must stay in the order of the column text: the list's four first, then asset_no
// and file_path.
constexpr auto kStoredColumns = columns<StoredAttachment>(
    {kAttachmentColumns.parts[0], "asset_no, file_path"},
    [](StoredAttachment& a) {
        return std::tuple_cat(kAttachmentColumns.fields(a.info), std::tie(a.assetNo, a.filePath));
    });

// The row of attachment `id`. REQUIRES: the connection lock is held.
base::Result<StoredAttachment> storedAttachment(Db& db, std::int64_t id) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(kStoredColumns.select(" FROM asset_attachment WHERE id = ?")));
    st.bindAll(id);
    TB_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) return base::Error("附件不存在");
    return kStoredColumns.read(st);
}

}  // namespace

base::Result<StoredAttachment> AddAssetAttachment(Store& s, const std::string& assetNo,
                                                  const std::string& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return base::Error("无法读取附件文件");
    std::uintmax_t size = fs::file_size(source, ec);
    if (ec) return base::Error("无法读取附件文件");
    // Refused by the size on disk first, so that an oversized file is not read into memory.
    if (size > kMaxAttachmentBytes) return base::Error("附件不能超过 20MB");
    {
        // An unknown asset is refused before anything is copied. The lock ends with this block, so
        // other work is not held up by the file reading and writing below.
        auto g = s.Read();
        TB_TRY(checkAssetExists(s.Database(), assetNo));
    }
    // A name that would show other than it is, in the list or in a save dialog, is refused.
    const std::string given = platform::utf8(platform::pathFromUtf8(source).filename());
    TB_TRY(base::checkShownText(given, "文件名"));
    TB_ASSIGN_OR_RETURN(std::string bytes, readWhole(source));
    // The file may have grown since its size was asked, so the limit is applied again to the bytes
    // that will be stored.
    if (bytes.size() > kMaxAttachmentBytes) return base::Error("附件不能超过 20MB");

    StoredAttachment a;
    a.assetNo = assetNo;
    a.info.fileName = storedFileName(given);
    a.info.size = static_cast<std::int64_t>(bytes.size());
    a.info.createdAt = nowText();
    // The user's alone, as the pictures are.
    const std::string dir = platform::utf8(attachmentRoot(s) / platform::pathFromUtf8(imageFolderName(assetNo)));
    if (auto st = makeDirs(dir); !st) return base::wrap("无法创建附件目录", st.error());
    std::string stamp;
    for (char c : a.info.createdAt)
        if (c >= '0' && c <= '9') stamp += c;
    // The first try is stamp_name and the next stamp_2_name, so the same file added twice in one
    // second gets two files.
    auto written = writeUniqueFile(dir, 1, [&](long k) {
        return stamp + "_" + (k == 1 ? "" : std::to_string(k) + "_") + a.info.fileName;
    }, bytes);
    if (!written) return base::wrap(kWriteFailed, written.error());
    a.filePath = *written;

    auto w = s.Write();
    // The lambda gathers each early return into one status, so that every failure after the file
    // was written reaches the removal below.
    base::Status done = [&]() -> base::Status {
        TB_TRY(w.begun());
        // The asset may have been deleted while the file was being written.
        TB_TRY(checkAssetExists(s.Database(), assetNo));
        TB_ASSIGN_OR_RETURN(auto ins, s.Database().prepare(
            "INSERT INTO asset_attachment (asset_no, file_name, file_path, size, created_at) "
            "VALUES (?, ?, ?, ?, ?)"));
        ins.bindAll(a.assetNo, a.info.fileName, a.filePath, a.info.size, a.info.createdAt);
        TB_TRY(ins.run());
        a.info.id = s.Database().lastInsertId();
        return w.commit();
    }();
    if (!done) {
        // No row refers to the file now. The removal's own error is dropped so that the caller
        // gets the first one.
        fs::remove(a.filePath, ec);
        return done.error();
    }
    return a;
}

// The asset itself is not looked up: an unknown number gives an empty list, not an error.
base::Result<std::vector<Attachment>> ListAssetAttachments(Store& s, const std::string& assetNo) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kAttachmentColumns.select(" FROM asset_attachment "
                                                                          "WHERE asset_no = ? ORDER BY id")));
    st.bindAll(assetNo);
    return collect(st, kAttachmentColumns);
}

base::Result<StoredAttachment> FindAssetAttachment(Store& s, std::int64_t id) {
    StoredAttachment a;
    {
        auto g = s.Read();
        TB_ASSIGN_OR_RETURN(a, storedAttachment(s.Database(), id));
    }
    // A row whose file lies elsewhere gets the same answer as an id without a row.
    if (!insideRoot(s, a.filePath)) return base::Error("附件不存在");
    return a;
}

base::Status CopyAttachmentTo(Store& s, const StoredAttachment& a, const std::string& target) {
    if (!insideRoot(s, a.filePath)) return base::Error("附件不存在");
    std::error_code ec;
    if (!fs::is_regular_file(a.filePath, ec)) return base::Error("附件文件已丢失");
    TB_ASSIGN_OR_RETURN(std::string bytes, readWhole(a.filePath));
    // Written inside a folder of our own beside the target and renamed from there, as the
    // exports are: in a folder others may write, a name they planted (a link to a file of
    // theirs or of the user's) is never opened, and the copy appears whole or not at all.
    const fs::path to = platform::pathFromUtf8(target);
    // Being beside the target keeps both names on one file system, which a rename needs.
    platform::PrivateFolder folder(to);
    // A bare file name has an empty parent, while the folder sync below needs a name to open: "."
    // stands for the current folder.
    const std::string parent = to.parent_path().empty() ? "." : platform::utf8(to.parent_path());
    if (!folder.made()) return base::wrap(kWriteFailed, platformError("mkdtemp", parent, folder.error()));
    const std::string temp = folder.file("copy");
    // The copy is the user's to share: the umask decides its mode, as an export's.
    int fd = platform::openFile(platform::pathFromUtf8(temp), platform::Open::CreateNewShareable);
    if (fd < 0) return base::wrap(kWriteFailed, platformError("open", temp, errno));
    if (auto st = writeAndClose(fd, temp, bytes); !st) return base::wrap(kWriteFailed, st.error());
    if (int err = platform::replaceFile(platform::pathFromUtf8(temp), platform::pathFromUtf8(target)); err != 0)
        return base::wrap(kWriteFailed, platformError("rename", target, err));
    syncDir(parent);
    return {};
}

base::Result<StoredAttachment> DeleteAssetAttachment(Store& s, std::int64_t id) {
    StoredAttachment a;
    {
        auto w = s.Write();
        TB_TRY(w.begun());
        // Read in the transaction that deletes it, so the path used afterwards is the one the
        // deleted row held.
        TB_ASSIGN_OR_RETURN(a, storedAttachment(s.Database(), id));
        TB_ASSIGN_OR_RETURN(auto del, s.Database().prepare("DELETE FROM asset_attachment WHERE id = ?"));
        del.bindAll(id);
        TB_TRY(del.run());
        TB_TRY(w.commit());
    }
    // Only after the commit: a rollback could bring back the row but not the file.
    removeAttachmentFiles(s, {a.filePath});
    return a;
}

base::Result<std::vector<std::string>> deleteAttachmentRows(Db& db, const std::string& assetNo) {
    std::vector<std::string> files;
    {
        // The paths must be collected before the DELETE, as the rows are where they are recorded.
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT file_path FROM asset_attachment WHERE asset_no = ?"));
        st.bindAll(assetNo);
        TB_TRY(st.eachRow([&](const Stmt& row) { files.push_back(row.colText(0)); }));
    }
    TB_ASSIGN_OR_RETURN(auto del, db.prepare("DELETE FROM asset_attachment WHERE asset_no = ?"));
    del.bindAll(assetNo);
    TB_TRY(del.run());
    return files;
}

void removeAttachmentFiles(Store& s, const std::vector<std::string>& paths) {
    std::error_code ec;
    // An error on one file does not stop the rest, and a file already gone is no error.
    for (const auto& p : paths)
        if (insideRoot(s, p)) fs::remove(p, ec);
}

}  // namespace core
