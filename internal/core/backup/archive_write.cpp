#include "core/backup/backup_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <memory>

#include "base/errno_text.h"
#include "core/backup/archive_files.h"
#include "core/backup/parallel_deflate.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Level 1: a database snapshot gains little from more effort, and backups are taken while
// the user waits.
constexpr int kDbLevel = 1;

// libzip's error on `path` in Chinese: the system call's errno when one failed.
base::Error zipError(zip_error_t* ze, const std::string& path, const std::string& what) {
    if (zip_error_system_type(ze) == ZIP_ET_SYS && zip_error_code_system(ze) != 0)
        return platformError(what, path, zip_error_code_system(ze));
    return base::Error(path + "：压缩文件写入失败");
}

// The hidden name beside the target that an archive is written under, and its folder.
std::pair<std::string, std::string> partOf(const std::string& target) {
    const fs::path t = platform::pathFromUtf8(target);
    const std::string dir = t.parent_path().empty() ? "." : platform::utf8(t.parent_path());
    return {dir, dir + "/." + platform::utf8(t.filename()) + ".part"};
}

}  // namespace

void removeArchiveParts(const std::string& target) {
    const auto [dir, tmp] = partOf(target);
    ::unlink(tmp.c_str());
    // libzip writes into "<archive>.XXXXXX" and renames that over the archive.
    const std::string mine = platform::utf8(platform::pathFromUtf8(tmp).filename()) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::utf8(it->path().filename());
        if (name.size() == mine.size() + 6 && name.compare(0, mine.size(), mine) == 0 && it->is_regular_file(ec))
            ::unlink(it->path().c_str());
    }
}

base::Result<WrittenArchive> writeArchive(const std::string& target, const std::vector<ArchiveSource>& sources,
                                          Manifest manifest) {
    // Named, not bound: the lambdas below take them.
    const auto part = partOf(target);
    const std::string& dir = part.first;
    const std::string& tmp = part.second;
    ::unlink(tmp.c_str());
    // The database's deflate starts on several threads while the checksums are taken, and
    // goes on while libzip writes its first pieces.
    std::shared_ptr<DeflateJob> deflated;
    for (const auto& s : sources) {
        if (s.entry == kDbEntry) {
            TB_ASSIGN_OR_RETURN(deflated, DeflateJob::start(s.source, kDbLevel, deflateThreads()));
        }
    }
    {
        std::map<std::string, ManifestFile> known;
        for (auto& f : manifest.files) known.emplace(f.path, std::move(f));
        std::vector<ArchiveSource> unknown;
        for (const auto& s : sources)
            if (!known.count(s.entry)) unknown.push_back(s);
        TB_ASSIGN_OR_RETURN(auto hashed, hashFiles(unknown));
        for (auto& f : hashed) known.emplace(f.path, std::move(f));
        manifest.files.clear();
        for (const auto& s : sources) manifest.files.push_back(known.at(s.entry));
    }
    const std::string listing = manifestText(manifest);

    // Made here first: the folder's own error, and the owner's mode whatever the umask.
    int made = platform::openFile(platform::pathFromUtf8(tmp), platform::Open::CreateNew);
    // The folder is what refuses a new file (missing, read-only, full), and the part file's
    // name means nothing to the user.
    if (made < 0) return base::pathError(dir, errno, base::PathKind::Folder);
    ::close(made);
    int err = 0;
    zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        ::unlink(tmp.c_str());
        return platformError("create", tmp, EIO);
    }
    auto fail = [&](const std::string& what) {
        base::Error e = zipError(zip_get_error(z), tmp, what);
        zip_discard(z);
        ::unlink(tmp.c_str());
        return e;
    };
    auto add = [&](const std::string& entry, zip_source_t* src, bool deflate) -> bool {
        if (!src) return false;
        zip_int64_t idx = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(src);
            return false;
        }
        auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(z, i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? kDbLevel : 0) != 0) return false;
        return zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0600) << 16) == 0;
    };
    for (const auto& s : sources) {
        const bool isDb = s.entry == kDbEntry;
        zip_source_t* src = isDb && deflated ? deflatedSource(z, deflated) : zip_source_file(z, s.source.c_str(), 0, -1);
        if (!add(s.entry, src, isDb)) return fail("zip");
    }
    if (!add(kManifestEntry, zip_source_buffer(z, listing.data(), listing.size(), 0), true)) return fail("zip");
    if (zip_close(z) != 0) {
        if (auto f = deflated ? deflated->failure() : std::nullopt) {
            zip_discard(z);
            ::unlink(tmp.c_str());
            return *f;
        }
        return fail("write");
    }
    // libzip's own rename onto the part file made durable before ours: where name changes can
    // be lost one by one, the empty part file made above must not reach the final name.
    syncDir(dir);

    Fd out;
    // libzip made its own file in the part file's place: the owner's alone again before it is
    // flushed and named.
    out.fd = platform::openFile(platform::pathFromUtf8(tmp), platform::Open::Read);
    int e = out.fd < 0 ? errno : platform::restrictToOwner(platform::pathFromUtf8(tmp));
    if (e == 0) e = platform::flushFile(out.fd);
    if (e != 0) {
        ::unlink(tmp.c_str());
        return platformError("fsync", tmp, e);
    }
    if (e = platform::replaceFile(platform::pathFromUtf8(tmp), platform::pathFromUtf8(target)); e != 0) {
        ::unlink(tmp.c_str());
        return platformError("rename", target, e);
    }
    syncDir(dir);
    WrittenArchive w;
    if (deflated) w.dbPieces = deflated->pieceSizes();
    return w;
}

}  // namespace core
