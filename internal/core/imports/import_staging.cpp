/*
 * Keeps each previewed import file in a folder of its own under the staging folder, holding the
 * copy and a small JSON description. All state is on disk: staging creates the folder, finding
 * checks id, description, age and owner, and claiming renames the folder so that its id no longer
 * leads to it. Releasing renames it back, and removing deletes it. Staging and finding both sweep
 * out expired entries first.
 */
#include "core/imports/import_staging.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/errno_text.h"
#include "base/extension.h"
#include "base/text.h"
#include "core/imports/import.h"
#include "core/store/data_folder.h"
#include "core/store/files.h"
#include "core/store/json.h"
#include "core/store/timeutil.h"
#include "platform/paths.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// A preview's id: 16 random bytes.
constexpr std::size_t kPreviewIdBytes = 16;

// The id becomes part of the path as given, so callers pass a generated id or one that isHexId has
// accepted.
std::string entryDir(const std::string& dataDir, const std::string& id) {
    return pathIn(stagingFolder(dataDir), kStagedImportPrefix + id);
}

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

// The extension of the chosen file's name in lower case ("" when it has none fit for a file
// name of ours), so that the staged copy is read as the original would be.
std::string extensionOf(const std::string& file) {
    std::string ext = base::lowerExtension(file);
    // The length includes the dot, so one to seven characters may follow it: ".xlsx" has 5 and
    // passes, a lone "." does not.
    if (ext.size() < 2 || ext.size() > 8) return "";
    for (std::size_t i = 1; i < ext.size(); ++i)
        if (!((ext[i] >= 'a' && ext[i] <= 'z') || (ext[i] >= '0' && ext[i] <= '9'))) return "";
    return ext;
}

struct About {
    std::string file, mode, book, owner;
    long long stagedAt = 0;
};

std::optional<About> readAbout(const std::string& dir) {
    std::ifstream in(pathIn(dir, kStagedImportAbout), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    Json j = Json::parse(ss.str(), nullptr, false);
    // Parsing runs with exceptions off, and malformed text gives a discarded value, which is not
    // an object either.
    if (!j.is_object()) return std::nullopt;
    About a;
    // A missing key and a value of the wrong type both throw, so a description is accepted whole
    // or not at all.
    try {
        a.file = j.at("file").get<std::string>();
        a.mode = j.at("mode").get<std::string>();
        a.book = j.at("book").get<std::string>();
        a.owner = j.at("owner").get<std::string>();
        a.stagedAt = j.at("stagedAt").get<long long>();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    // The book name is appended to the entry's folder to form the copy's path, so one with a "/"
    // makes the description count as unreadable.
    if (a.book.find('/') != std::string::npos) return std::nullopt;
    return a;
}

// The limit itself is already too old: 86399 seconds still pass, 86400 do not.
bool expired(const About& a) { return nowSeconds() - a.stagedAt >= kStagedImportLife; }

// Failures are dropped, and a folder that is already gone counts as removed.
void removeEntry(const std::string& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Removes the entries whose time is up, or whose description cannot be read (claimed ones
// are being confirmed).
void removeExpired(const std::string& dataDir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(stagingFolder(dataDir), ec)) {
        std::string name = platform::utf8(e.path().filename());
        // A dot in the name marks an entry to leave alone, so neither the prefix nor a plain id
        // may contain one.
        if (name.rfind(kStagedImportPrefix, 0) != 0 || name.find('.') != std::string::npos) continue;
        auto a = readAbout(platform::utf8(e.path()));
        if (!a || expired(*a)) removeEntry(platform::utf8(e.path()));
    }
}

}  // namespace

// The description is written last. If staging stops halfway, the entry has no readable description
// and a later sweep removes it.
base::Result<StagedImport> StageImport(const std::string& dataDir, const std::string& source,
                                       const std::string& mode, const std::string& owner) {
    removeExpired(dataDir);
    StagedImport s;
    s.id = randomHexId(kPreviewIdBytes);
    s.dir = entryDir(dataDir, s.id);
    s.file = ImportFileName(source);
    s.mode = mode;
    const std::string dir = entryDir(dataDir, s.id);
    if (auto st = makeDirs(dir); !st) return base::wrap("导入文件暂存失败", st.error());
    const std::string book = kStagedImportBook + extensionOf(s.file);
    s.path = dir + "/" + book;
    std::error_code ec;
    fs::copy_file(source, s.path, ec);
    if (ec) {
        removeEntry(dir);
        return base::wrap("导入文件暂存失败", base::pathError(source, ec.value()));
    }
    narrowToOwner(s.path);
    Json about = {{"file", s.file}, {"mode", s.mode}, {"book", book}, {"owner", owner},
                  {"stagedAt", nowSeconds()}};
    std::ofstream out(pathIn(dir, kStagedImportAbout), std::ios::binary);
    out << about.dump();
    // Closing flushes the buffer, so a write that fails late, as on a full disk, shows in the
    // stream state only after this.
    out.close();
    if (!out) {
        removeEntry(dir);
        return base::wrap("导入文件暂存失败", base::Error(dir + ": 无法写入"));
    }
    narrowToOwner(pathIn(dir, kStagedImportAbout));
    return s;
}

base::Result<StagedImport> FindStagedImport(const std::string& dataDir, const std::string& id,
                                            const std::string& owner) {
    removeExpired(dataDir);
    if (!isHexId(id, kPreviewIdBytes)) return base::Error(kStalePreviewMessage);
    const std::string dir = entryDir(dataDir, id);
    auto a = readAbout(dir);
    // An unknown id also ends up here, since it has no description; the removal then finds nothing
    // to delete.
    if (!a || expired(*a)) {
        removeEntry(dir);
        return base::Error(kStalePreviewMessage);
    }
    // An entry with an empty owner belongs to nobody, not even to a caller whose own owner text is
    // empty.
    if (a->owner.empty() || a->owner != owner) return base::Error(kStalePreviewMessage);
    StagedImport s{id, dir, dir + "/" + a->book, a->file, a->mode};
    std::error_code ec;
    if (!fs::is_regular_file(s.path, ec)) {
        removeEntry(dir);
        return base::Error(kStalePreviewMessage);
    }
    return s;
}

base::Result<StagedImport> ClaimStagedImport(const std::string& dataDir, const std::string& id,
                                             const std::string& owner) {
    TB_ASSIGN_OR_RETURN(StagedImport s, FindStagedImport(dataDir, id, owner));
    const std::string claimed = s.dir + kClaimedImportSuffix;
    std::error_code ec;
    fs::rename(s.dir, claimed, ec);  // one rename wins; the other finds nothing to move
    if (ec) return base::Error(kStalePreviewMessage);
    // The path starts with the old folder, so only the tail is kept: "d/x/book.xlsx" with folder
    // "d/x" becomes the claimed folder plus "/book.xlsx".
    s.path = claimed + s.path.substr(s.dir.size());
    s.dir = claimed;
    return s;
}

void ReleaseStagedImport(const StagedImport& claimed) {
    const std::size_t n = std::strlen(kClaimedImportSuffix);
    // An entry that was found but not claimed lacks the suffix and is left as it is.
    if (claimed.dir.size() <= n || claimed.dir.compare(claimed.dir.size() - n, n, kClaimedImportSuffix) != 0) return;
    std::error_code ec;
    // The description keeps its first staging time, so a released entry gains no extra life. If
    // the rename fails, the entry stays claimed.
    fs::rename(claimed.dir, claimed.dir.substr(0, claimed.dir.size() - n), ec);
}

void RemoveStagedImport(const StagedImport& staged) {
    // A default StagedImport has an empty folder and names nothing to remove.
    if (!staged.dir.empty()) removeEntry(staged.dir);
}

void RemoveStagedImport(const std::string& dataDir, const std::string& id) {
    if (isHexId(id, kPreviewIdBytes)) removeEntry(entryDir(dataDir, id));
}

// Unlike the expiry sweep this does not look for a dot, so claimed entries go too.
void RemoveAllStagedImports(const std::string& dataDir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(stagingFolder(dataDir), ec))
        if (platform::utf8(e.path().filename()).rfind(kStagedImportPrefix, 0) == 0) removeEntry(platform::utf8(e.path()));
}

}  // namespace core
