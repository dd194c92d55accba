/*
 * Keeps an asset's pictures as files in a folder of its own, with database rows that give their
 * order. A save goes through stages that share one ImageSavePlan: new pictures are decoded and
 * written to disk, the stored paths are read again when asked, the rows are replaced, and files no
 * longer kept are deleted. That deletion belongs after the commit, since a rollback cannot restore
 * a file. Reading a picture back and deleting picture files both resolve the path first and go on
 * only if it lies inside the image folder.
 */
#include "core/ledger/images.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/base64.h"
#include "base/extension.h"
#include "base/text.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"
#include "platform/paths.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Takes an unsigned char because the bytes of UTF-8 text above 0x7F would be negative as signed
// chars, fall below 0x20 and be replaced.
bool unsafeInFileName(unsigned char c) {
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        case ' ':
            return true;
        default:
            // Control characters include the other white space (tab, new line, …) and NUL,
            // which would cut the path short at the system call.
            return c < 0x20 || c == 0x7F;
    }
}

// The extension comes from the file name alone, not from the bytes: a ".tiff" name or one without
// an extension is stored as ".png".
std::string storedExtension(const std::string& fileName) {
    std::string ext = base::lowerExtension(fileName);
    for (const char* ok : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp"})
        if (ext == ok) return ext;
    return ".png";
}

// Falls back to PNG just as storedExtension does, so the two lists must change together.
std::string mediaType(const std::string& path) {
    std::string ext = base::lowerExtension(path);
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".bmp") return "image/bmp";
    if (ext == ".webp") return "image/webp";
    return "image/png";
}

// Local time as 14 digits, zero-padded so that names sort by time: 7:08:09 on 5 March 2024 gives
// 20240305070809.
std::string timeStamp() {
    LocalTime t = toLocal(now());
    return base::format("%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Reading answers Invalid and Outside with different messages; removal skips both alike.
enum class PathPlace { Invalid, Outside, Inside };

// Resolves the path (absolute, "..", symbolic links) and tells whether it lies strictly inside
// the resolved image folder. The comparison is exact: on a case-sensitive file system a folder
// whose name differs only in case is another folder.
PathPlace locate(const Store& s, const std::string& path, fs::path& resolved) {
    if (path.find('\0') != std::string::npos) return PathPlace::Invalid;
    std::error_code ec;
    fs::path abs = fs::absolute(platform::pathFromUtf8(path), ec);
    if (ec || abs.empty()) return PathPlace::Invalid;
    // The caller may use the resolved path only when the answer is Inside; on an earlier return it
    // is left untouched.
    resolved = fs::weakly_canonical(abs, ec);
    if (ec) return PathPlace::Invalid;
    fs::path base = fs::absolute(platform::pathFromUtf8(s.ImageDir()), ec);
    // If the image folder itself cannot be resolved, nothing counts as inside it.
    if (ec) return PathPlace::Outside;
    base = fs::weakly_canonical(base, ec);
    if (ec) return PathPlace::Outside;
    std::string prefix = base.native();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    const std::string& r = resolved.native();
    if (r.size() > prefix.size() && r.compare(0, prefix.size(), prefix) == 0) return PathPlace::Inside;
    return PathPlace::Outside;
}

// Works out which files must survive the save: entries without data whose path is really stored
// for this asset, and the new files. A path the input merely claims is left out. The set is
// rebuilt from nothing, so this can run again after the stored paths change.
void settleKept(ImageSavePlan& plan) {
    std::set<std::string> stored(plan.storedPaths.begin(), plan.storedPaths.end());
    plan.keptPaths.clear();
    for (const auto& e : plan.entries)
        if (e.data.empty() && !e.path.empty() && stored.count(e.path)) plan.keptPaths.insert(e.path);
    plan.keptPaths.insert(plan.newPaths.begin(), plan.newPaths.end());
}

void setStored(ImageSavePlan& plan, const std::vector<AssetImage>& images) {
    plan.storedPaths.clear();
    for (const auto& im : images) plan.storedPaths.push_back(im.filePath);
}

}  // namespace

// Makes one folder name from an asset number, turning each run of refused characters into a single
// "_": "A/ 1" gives "A_1". An empty number gives "_" and ".." gives "__". The mapping is not one
// to one, as "A:1" gives "A_1" too.
std::string imageFolderName(const std::string& assetNo) {
    std::string out;
    bool inRun = false;
    for (char c : assetNo) {
        if (unsafeInFileName(static_cast<unsigned char>(c))) {
            if (!inRun) out += '_';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    // "." and ".." would name the image folder itself or its parent.
    if (out.find_first_not_of('.') == std::string::npos) out.assign(out.empty() ? 1 : out.size(), '_');
    return out;
}

std::string imageFolder(Store& s, const std::string& assetNo) {
    return platform::utf8(platform::pathFromUtf8(s.ImageDir()) / platform::pathFromUtf8(imageFolderName(assetNo)));
}

// Takes the read lock itself. The id settles the order of pictures with equal sort values, so the
// list comes out the same each time.
base::Result<std::vector<AssetImage>> loadImages(Store& s, const std::string& assetNo) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(
        "SELECT id, asset_no, file_path, sort, created_at FROM asset_image "
        "WHERE asset_no = ? ORDER BY sort ASC, id ASC"));
    st.bindAll(assetNo);
    return collect(st, [](const Stmt& row) {
        return AssetImage{row.colInt(0), row.colText(1), row.colText(2),
                          static_cast<int>(row.colInt(3)), row.colText(4)};
    });
}

base::Result<std::string> decodeImageDataUrl(const std::string& dataUrl, const std::string& fileName) {
    static const std::string kStart = "data:image/";
    // The first comma ends the header: in "data:image/png;base64,AAAA" the payload is "AAAA".
    std::size_t comma = dataUrl.find(',');
    if (dataUrl.size() < 11 || dataUrl.compare(0, kStart.size(), kStart) != 0 ||
        comma == std::string::npos)
        return base::Error("图片数据格式不正确");
    // The size is known before anything is decoded, so an oversized picture costs no copy.
    std::string_view payload = std::string_view(dataUrl).substr(comma + 1);
    std::optional<std::size_t> size = base::base64DecodedSize(payload);
    if (!size) return base::Error("图片数据解析失败");
    if (*size > kMaxImageBytes) return base::Error("图片 " + fileName + " 超过 5MB，请压缩后再上传");
    std::string bytes;
    if (!base::base64Decode(payload, bytes)) return base::Error("图片数据解析失败");
    return bytes;
}

base::Result<std::string> saveImageData(Store& s, const std::string& assetNo,
                                  const std::string& fileName, const std::string& dataUrl,
                                  int position) {
    TB_ASSIGN_OR_RETURN(const std::string bytes, decodeImageDataUrl(dataUrl, fileName));
    std::string ext = storedExtension(fileName);
    std::string folder = imageFolder(s, assetNo);
    TB_TRY(makeDirs(folder));

    // Names are unique per second and position only, so a second save within the same second
    // can meet a name that a kept picture already has: count on to a free one, never replace.
    const std::string stamp = timeStamp();
    // Numbering starts at the zero-based position plus one: position 0 tries "_01" first, and
    // "_02" if that name is taken.
    auto path = writeUniqueFile(folder, static_cast<long>(position) + 1,
                                [&](long n) { return stamp + base::format("_%02ld", n) + ext; }, bytes);
    if (!path) return base::wrap("图片保存失败", path.error());
    return path;
}

base::Result<std::string> ReadImageData(Store& s, const std::string& path) {
    fs::path resolved;
    switch (locate(s, path, resolved)) {
        case PathPlace::Invalid:
            return base::Error("图片路径不正确");
        case PathPlace::Outside:
            return base::Error("不允许读取数据目录以外的图片");
        case PathPlace::Inside:
            break;
    }
    const base::Error missing("图片文件不存在");
    std::error_code ec;
    if (!fs::is_regular_file(resolved, ec)) return missing;
    // Opens the resolved path, the one that was judged above, and not the path as given.
    std::ifstream in(resolved, std::ios::binary);
    if (!in) return missing;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return missing;
    return "data:" + mediaType(path) + ";base64," + base::base64Encode(bytes);
}

base::Result<ImageSavePlan> prepareImages(Store& s, const std::string& assetNo,
                                    std::vector<ImageInput> entries) {
    ImageSavePlan plan;
    plan.assetNo = assetNo;
    plan.entries = std::move(entries);
    TB_ASSIGN_OR_RETURN(auto stored, loadImages(s, assetNo));
    setStored(plan, stored);
    // Made even when no entry carries data, so a folder that cannot be created fails the save
    // before any row is touched.
    if (auto st = makeDirs(imageFolder(s, assetNo)); !st) return base::wrap("无法创建图片目录", st.error());
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const ImageInput& e = plan.entries[i];
        // An entry without data stands for a picture already stored, so there is nothing to write.
        if (e.data.empty()) continue;
        // The index counts kept entries too: in a list of one kept and one new picture, the new
        // file starts at "_02".
        TB_ASSIGN_OR_RETURN(auto p, saveImageData(s, assetNo, e.fileName, e.data, static_cast<int>(i)));
        plan.newPaths.push_back(std::move(p));
    }
    settleKept(plan);
    return plan;
}

// Brings the plan up to date with rows changed since prepareImages. A picture that another save
// has removed meanwhile drops out of the kept set and gets no row again; the new files stay as
// they are.
base::Status refreshStoredImages(Store& s, ImageSavePlan& plan) {
    TB_ASSIGN_OR_RETURN(auto stored, loadImages(s, plan.assetNo));
    setStored(plan, stored);
    settleKept(plan);
    return {};
}

// Replaces the asset's rows as a whole, so it needs the caller's transaction: a failure between
// the DELETE and the last INSERT would otherwise leave rows missing. Each row gets the given time,
// kept pictures included.
base::Status writeImageRows(Db& db, const ImageSavePlan& plan, const std::string& now) {
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM asset_image WHERE asset_no = ?"));
        TB_TRY(st.bindAll(plan.assetNo).run());
    }
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(
        "INSERT INTO asset_image (asset_no, file_path, sort, created_at) VALUES (?, ?, ?, ?)"));
    std::int64_t sort = 0;
    auto insert = [&](const std::string& path) -> base::Status {
        // One prepared statement serves all the rows and must be reset before it is bound and run
        // again.
        st.reset();
        return st.bindAll(plan.assetNo, path, sort++, now).run();
    };
    // Only paths that were stored count as kept entries here; the new pictures follow.
    std::set<std::string> stored(plan.storedPaths.begin(), plan.storedPaths.end());
    // Sort values follow this order and not the input's: entries new N, kept A, kept B are stored
    // as A 0, B 1, N 2.
    for (const auto& e : plan.entries)
        if (e.data.empty() && stored.count(e.path) && plan.keptPaths.count(e.path))
            TB_TRY(insert(e.path));
    for (const auto& p : plan.newPaths) TB_TRY(insert(p));
    return {};
}

// With A and B stored, and B and a new N kept, only A is deleted. Needs the stored paths as they
// were before the rows were replaced.
void removeDroppedImages(Store& s, const ImageSavePlan& plan) {
    std::vector<std::string> dropped;
    for (const auto& p : plan.storedPaths)
        if (!plan.keptPaths.count(p)) dropped.push_back(p);
    removeImageFiles(s, dropped);
}

// The given path is unlinked, not the resolved one, so for a symbolic link the link goes and its
// target stays. The result is ignored: a file already gone does not stop the rest.
void removeImageFiles(Store& s, const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        fs::path resolved;
        if (locate(s, p, resolved) != PathPlace::Inside) continue;
        ::unlink(p.c_str());
    }
}

}  // namespace core
