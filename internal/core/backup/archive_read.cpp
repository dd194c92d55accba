#include "core/backup/backup_archive.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "core/backup/archive_files.h"
#include "core/backup/backup.h"
#include "core/backup/parallel_deflate.h"
#include "core/ledger/attachments.h"
#include "core/ledger/images.h"
#include "core/store/db.h"
#include "core/store/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zipio/zip_reader.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Limits of a read: an archive of this program holds one entry per picture and attachment,
// and a manifest of seven values per entry.
constexpr std::uint64_t kMaxEntries = 2000000;
constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

constexpr const char* kNotOurs = "不是栖簿安备份（缺少 manifest.json）";

base::Result<zipio::Archive> openForReading(const std::string& path) {
    zipio::Opened o = zipio::openArchive(path);
    if (!o.zip) return invalidBackup("不是有效的 zip 文件");
    return std::move(o.zip);
}

// The archive opened for reading with every entry's name and kind checked: each name is
// safe and appears once, none is a link, a folder or encrypted.
base::Result<zipio::Archive> openChecked(const std::string& path, std::vector<std::string>& names) {
    zipio::Opened o = zipio::openArchive(path, true);
    if (!o.zip) {
        if (o.unreadable) return invalidBackup("无法读取文件：" + base::pathError(path, o.err).text());
        return invalidBackup("不是有效的 zip 文件");
    }
    zip_t* z = o.zip.get();
    auto n = zipio::entryCount(z);
    if (!n || *n > kMaxEntries) return invalidBackup("条目过多");
    // Any other zip is told apart first: its entries' names would only read as unsafe paths.
    if (zip_name_locate(z, kManifestEntry, ZIP_FL_ENC_RAW) < 0) return invalidBackup(kNotOurs);
    std::set<std::string> seen;
    for (zip_uint64_t i = 0; i < *n; ++i) {
        auto e = zipio::entryInfo(z, i);
        if (!e) return invalidBackup("不是有效的 zip 文件");
        const std::string& name = e->name;
        if (!safeEntryName(name)) return invalidBackup("条目路径不安全：" + shownEntryName(name));
        if (!seen.insert(name).second) return invalidBackup("条目重复：" + shownEntryName(name));
        if (e->link) return invalidBackup("条目是链接：" + shownEntryName(name));
        if (e->special) return invalidBackup("条目不是普通文件：" + shownEntryName(name));
        if (e->encrypted) return invalidBackup("条目已加密：" + shownEntryName(name));
        names.push_back(name);
    }
    return std::move(o.zip);
}

// Streams one entry, counting its bytes against `limit`, into the checksum and (when fd is
// open) into a file.
base::Status streamEntry(zip_t* z, const std::string& name, std::uint64_t limit, Sha256& sum, std::uint64_t& got,
                         int fd, const std::string& outPath) {
    zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
    auto in = index < 0 ? std::nullopt : zipio::BoundedReader::open(z, static_cast<zip_uint64_t>(index), limit);
    if (!in) return invalidBackup("条目无法读取：" + shownEntryName(name));
    std::vector<char> buf(kArchiveChunk);
    got = 0;
    for (;;) {
        long long n = in->read(buf.data(), buf.size());
        if (n < 0 && in->failure() == zipio::BoundedReader::Failure::TooBig)
            return invalidBackup("条目解压后超过清单所记的大小：" + shownEntryName(name));
        if (n < 0) return invalidBackup("条目数据损坏：" + shownEntryName(name));
        if (n == 0) break;
        got = in->bytesRead();
        sum.add(buf.data(), static_cast<std::size_t>(n));
        if (fd >= 0) TB_TRY(writeAll(fd, buf.data(), static_cast<std::size_t>(n), outPath));
    }
    return {};
}

// An entry deflated as pieces of the told lengths, each inflating on its own to its share of
// the entry (see parallel_deflate.h): the pieces are read and inflated on several threads,
// each through its own handle, and hashed in order; their CRC-32s combined must be the
// archive's. Only a few pieces ahead of the one being hashed are held.
base::Status checkPieces(const std::string& path, const ManifestFile& f, const std::vector<std::uint64_t>& pieces) {
    const base::Error damaged = invalidBackup("条目数据损坏：" + shownEntryName(f.path));
    zip_uint64_t index = 0;
    std::uint32_t wantCrc = 0;
    std::vector<std::uint64_t> offsets;
    {
        TB_ASSIGN_OR_RETURN(zipio::Archive z, openForReading(path));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(z.get(), f.path.c_str(), 0, &st) != 0) return invalidBackup("条目无法读取：" + shownEntryName(f.path));
        const std::size_t expected = std::max<std::uint64_t>(1, (f.size + kDeflatePiece - 1) / kDeflatePiece);
        std::uint64_t total = 0;
        for (auto n : pieces) {
            offsets.push_back(total);
            total += n;
        }
        if (st.size != f.size) return invalidBackup("条目大小与清单不符：" + shownEntryName(f.path));
        if (st.comp_method != ZIP_CM_DEFLATE || pieces.size() != expected || total != st.comp_size) return damaged;
        index = st.index;
        wantCrc = st.crc;
    }
    const std::size_t count = pieces.size();
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(count, deflateThreads()));
    const std::size_t window = 2 * threads;
    std::vector<std::optional<base::Result<std::string>>> done(count);
    std::vector<std::uint32_t> crcs(count);
    std::mutex mu;
    std::condition_variable cv;
    std::size_t started = 0, hashed = 0;
    bool stop = false;
    auto work = [&] {
        zipio::Archive z = zipio::openArchive(path).zip;
        std::string in;
        for (;;) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> g(mu);
                cv.wait(g, [&] { return stop || started >= count || started < hashed + window; });
                if (stop || started >= count) return;
                i = started++;
            }
            base::Result<std::string> out = damaged;
            zipio::Entry zf(z ? zip_fopen_index(z.get(), index, ZIP_FL_COMPRESSED) : nullptr);
            in.resize(pieces[i]);
            if (zf && zip_fseek(zf.get(), static_cast<zip_int64_t>(offsets[i]), SEEK_SET) == 0 &&
                zip_fread(zf.get(), in.data(), in.size()) == static_cast<zip_int64_t>(in.size())) {
                auto inflated = inflatePiece(in, deflatePieceLength(f.size, i), i + 1 == count);
                if (inflated) {
                    crcs[i] = static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(inflated->data()), static_cast<uInt>(inflated->size())));
                    out = std::move(*inflated);
                }
            }
            {
                std::lock_guard<std::mutex> g(mu);
                done[i] = std::move(out);
            }
            cv.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    Sha256 sum;
    auto crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    base::Status result;
    for (std::size_t i = 0; i < count && result; ++i) {
        std::string piece;
        {
            std::unique_lock<std::mutex> g(mu);
            cv.wait(g, [&] { return done[i].has_value(); });
            if (!*done[i]) {
                result = damaged;
                stop = true;
            } else {
                piece = std::move(done[i]->value());
                done[i].reset();
                ++hashed;
            }
        }
        cv.notify_all();
        if (!result) break;
        sum.add(piece.data(), piece.size());
        crc = static_cast<std::uint32_t>(crc32_combine(crc, crcs[i], static_cast<z_off_t>(piece.size())));
    }
    pool.clear();
    TB_TRY(result);
    if (crc != wantCrc) return damaged;
    if (sum.hex() != f.sha256) return invalidBackup("条目校验和与清单不符：" + shownEntryName(f.path));
    return {};
}

base::Result<std::string> readManifestText(zip_t* z) {
    zip_int64_t index = zip_name_locate(z, kManifestEntry, 0);
    auto e = index < 0 ? std::nullopt : zipio::entryInfo(z, static_cast<zip_uint64_t>(index));
    if (!e) return invalidBackup(kNotOurs);
    // The size the entry declares, before anything is inflated; the bytes read are held to the
    // same bound below, whatever it declared.
    if (e->size > kMaxManifestBytes) return invalidBackup("清单 manifest.json 过大");
    auto in = zipio::BoundedReader::open(z, static_cast<zip_uint64_t>(index), kMaxManifestBytes);
    if (!in) return invalidBackup("清单 manifest.json 无法读取");
    std::string text;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        long long n = in->read(buf.data(), buf.size());
        if (n < 0 && in->failure() == zipio::BoundedReader::Failure::TooBig)
            return invalidBackup("清单 manifest.json 过大");
        if (n < 0) return invalidBackup("清单 manifest.json 数据损坏");
        if (n == 0) break;
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    return text;
}

base::Result<Manifest> manifestOf(zip_t* z, const std::vector<std::string>& names) {
    TB_ASSIGN_OR_RETURN(std::string text, readManifestText(z));
    TB_ASSIGN_OR_RETURN(Manifest m, parseManifest(text));
    std::set<std::string> listed;
    for (const auto& f : m.files) {
        if (f.path == kManifestEntry || !safeEntryName(f.path)) return invalidBackup("清单中的路径不安全：" + shownEntryName(f.path));
        // No picture or attachment larger than the program takes in: the bytes stream against
        // the manifest's size, so neither an honest nor a lying bomb inflates beyond this.
        if (f.path.rfind(std::string(kImagesFolder) + "/", 0) == 0 && f.size > kMaxImageBytes)
            return invalidBackup("图片超过 5MB：" + shownEntryName(f.path));
        if (f.path.rfind(std::string(kAttachmentsFolder) + "/", 0) == 0 && f.size > kMaxAttachmentBytes)
            return invalidBackup("附件超过 20MB：" + shownEntryName(f.path));
        listed.insert(f.path);
    }
    std::set<std::string> present(names.begin(), names.end());
    for (const auto& n : names)
        if (n != kManifestEntry && !listed.count(n)) return invalidBackup("条目不在清单中：" + shownEntryName(n));
    for (const auto& p : listed)
        if (!present.count(p)) return invalidBackup("清单中的文件不在备份中：" + shownEntryName(p));
    if (!listed.count(kDbEntry)) return invalidBackup(std::string("缺少数据库 ") + kDbEntry);
    return m;
}

std::uint64_t freeBytes(const std::string& dir) { return platform::freeSpace(platform::pathFromUtf8(dir)).value_or(UINT64_MAX); }

// The entries the extracted database's picture and attachment rows name: each place below the
// manifest's folders, or below a folder of that name, a row's path can stand for.
base::Result<std::set<std::string>> namedEntries(const std::string& dbPath, const Manifest& m) {
    TB_ASSIGN_OR_RETURN(auto db, Db::open(databaseUri(platform::utf8(platform::pathFromUtf8(dbPath).parent_path()))));
    std::set<std::string> out;
    const struct {
        const char* table;
        const std::string& root;
        const char* folder;
    } kinds[] = {{"asset_image", m.imageRoot, kImagesFolder}, {"asset_attachment", m.attachmentRoot, kAttachmentsFolder}};
    for (const auto& k : kinds) {
        // An earlier version's database may not have the table yet.
        TB_ASSIGN_OR_RETURN(auto has, db->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
        TB_ASSIGN_OR_RETURN(bool found, has.bindAll(k.table).step());
        if (!found) continue;
        TB_ASSIGN_OR_RETURN(auto st, db->prepare(std::string("SELECT file_path FROM ") + k.table));
        TB_TRY(st.eachRow([&](const Stmt& r) {
            const std::string path = r.colText(0);
            if (std::string rel = relativeBelow(path, k.root); !rel.empty()) out.insert(std::string(k.folder) + "/" + rel);
            for (const auto& rel : relativeCandidates(path, k.folder)) out.insert(std::string(k.folder) + "/" + rel);
        }));
    }
    TB_TRY(db->close());
    return out;
}

}  // namespace

base::Result<Manifest> readManifest(const std::string& path) {
    std::vector<std::string> names;
    TB_ASSIGN_OR_RETURN(auto z, openChecked(path, names));
    return manifestOf(z.get(), names);
}

base::Result<Manifest> verifyArchive(const std::string& path, const std::string& workDir, Extract extract,
                                     const WrittenArchive* written) {
    std::vector<std::string> names;
    TB_ASSIGN_OR_RETURN(auto z, openChecked(path, names));
    TB_ASSIGN_OR_RETURN(Manifest m, manifestOf(z.get(), names));
    z.reset();
    const std::string dbPath = workDir + "/" + kDbEntry;
    // Of the other files only those the database's rows name are written: known once the
    // database is out and checked.
    std::set<std::string> named;
    auto extracted = [&](const ManifestFile& f) {
        if (f.path == kDbEntry) return extract != Extract::None;
        return extract == Extract::All && named.count(f.path) > 0;
    };
    auto roomFor = [&](auto&& which) -> base::Status {
        // A bomb that declares its sizes honestly is stopped here; one that lies, while reading.
        std::uint64_t need = 0;
        for (const auto& f : m.files)
            if (which(f) && extracted(f)) need += f.size;
        if (need > freeBytes(workDir)) return invalidBackup("解压所需空间超出可用磁盘空间");
        return {};
    };

    // Each thread reads through its own handle; the first failure in manifest order is told.
    auto checkOne = [&](zip_t* zip, const ManifestFile& f) -> base::Status {
        const bool write = extracted(f);
        const std::string out = workDir + "/" + f.path;
        Fd fd;
        if (write) {
            TB_TRY(makeDirs(platform::utf8(platform::pathFromUtf8(out).parent_path())));
            fd.fd = platform::openFile(platform::pathFromUtf8(out), platform::Open::CreateNew);
            if (fd.fd < 0) return platformError("open", out, errno);
        }
        Sha256 sum;
        std::uint64_t got = 0;
        TB_TRY(streamEntry(zip, f.path, f.size, sum, got, fd.fd, out));
        if (got != f.size) return invalidBackup("条目大小与清单不符：" + shownEntryName(f.path));
        if (sum.hex() != f.sha256) return invalidBackup("条目校验和与清单不符：" + shownEntryName(f.path));
        if (write && extract == Extract::All)
            if (int e = platform::flushFile(fd.fd); e != 0) return platformError("fsync", out, e);
        return {};
    };
    // For a restore the database comes out first, alone: its rows tell which files follow.
    const bool dbFirst = extract == Extract::All;
    if (dbFirst) {
        auto isDb = [](const ManifestFile& f) { return f.path == kDbEntry; };
        TB_TRY(roomFor(isDb));
        TB_ASSIGN_OR_RETURN(zipio::Archive zip, openForReading(path));
        for (const auto& f : m.files)
            if (isDb(f)) TB_TRY(checkOne(zip.get(), f));
        TB_TRY(checkDatabase(dbPath, m));
        TB_ASSIGN_OR_RETURN(named, namedEntries(dbPath, m));
    }
    TB_TRY(roomFor([&](const ManifestFile& f) { return !dbFirst || f.path != kDbEntry; }));

    std::vector<std::optional<base::Error>> failed(m.files.size());
    // The database this program just wrote, in pieces on threads of its own.
    auto pieced = [&](const ManifestFile& f) {
        return written && !written->dbPieces.empty() && f.path == kDbEntry && !extracted(f);
    };
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < m.files.size(); ++i) {
        if (pieced(m.files[i]))
            threads.emplace_back([&, i] {
                if (auto st = checkPieces(path, m.files[i], written->dbPieces); !st) failed[i] = st.error();
            });
    }
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        zipio::Archive zip = zipio::openArchive(path).zip;
        for (std::size_t i; (i = next++) < m.files.size();) {
            if (pieced(m.files[i]) || (dbFirst && m.files[i].path == kDbEntry)) continue;
            if (!zip) {
                failed[i] = invalidBackup("不是有效的 zip 文件");
                continue;
            }
            if (auto st = checkOne(zip.get(), m.files[i]); !st) failed[i] = st.error();
        }
    };
    for (unsigned t = 1; t < checksumThreads(m.files.size()); ++t) threads.emplace_back(worker);
    worker();
    threads.clear();
    for (auto& e : failed)
        if (e) return *e;
    if (extract == Extract::Database) TB_TRY(checkDatabase(dbPath, m));
    return m;
}

}  // namespace core
