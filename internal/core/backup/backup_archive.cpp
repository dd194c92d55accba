#include "core/backup/backup_archive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "base/cores.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/ledger/attachments.h"
#include "core/backup/backup.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/ledger/images.h"
#include "core/backup/integrity_check.h"
#include "core/store/json.h"
#include "core/backup/parallel_deflate.h"
#include "core/store/store.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// Limits of a read: an archive of this program holds one entry per picture and attachment;
// the manifest is under two hundred bytes and seven values per entry (100 000 pictures take
// about 18 MB), nested three deep.
constexpr zip_int64_t kMaxEntries = 2000000;
constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;
constexpr JsonLimits kManifestJsonLimits{8, 4000000};
constexpr std::size_t kChunk = 1 << 20;

// The tables every database of this program has had from its first version; the later tables
// are made by the store when it opens an older snapshot.
const char* const kRequiredTables[] = {"user",       "asset",          "asset_image", "issue_record",
                                       "stocktake",  "stocktake_item", "disposal",    "depreciation",
                                       "oper_log",   "category",       "department",  "setting"};


struct Zip {
    zip_t* z = nullptr;
    ~Zip() {
        if (z) zip_discard(z);
    }
};

struct ZipFile {
    zip_file_t* f = nullptr;
    ~ZipFile() {
        if (f) zip_fclose(f);
    }
};

// SHA-256 through OpenSSL's libcrypto (which libzip and the HTTP library already bring): it
// uses the processor's SHA instructions, several times faster than a portable one.
struct Checksum {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    Checksum() { EVP_DigestInit_ex(c, EVP_sha256(), nullptr); }
    ~Checksum() { EVP_MD_CTX_free(c); }
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;
    void add(const char* p, std::size_t n) { EVP_DigestUpdate(c, p, n); }
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(c, md, &n);
        static const char* const digits = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < n; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 0xF];
        }
        return out;
    }
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

base::Status writeAll(int fd, const char* p, std::size_t n, const std::string& path) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return platformError("write", path, errno);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// A name the archive may hold: the database, the manifest, or a file two or more levels
// below "images" or "attachments", with no empty, "." or ".." part, no backslash, valid UTF-8.
bool safeEntryName(const std::string& name) {
    if (name == kDbEntry || name == kManifestEntry) return true;
    if (name.empty() || name.size() > 4096 || !base::utf8::valid(name)) return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (true) {
        std::size_t j = name.find('/', i);
        parts.push_back(name.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    if (parts.size() < 3 || (parts[0] != "images" && parts[0] != "attachments")) return false;
    for (const auto& p : parts)
        if (p.empty() || p == "." || p == "..") return false;
    return true;
}

std::string shownName(const std::string& name) {
    std::string s = base::utf8::valid(name) ? name : base::utf8::repair(name);
    if (s.size() > 120) s = s.substr(0, base::utf8::boundaryAtOrBefore(s, 120)) + "…";
    return s;
}

Json manifestJson(const Manifest& m) {
    Json j = Json::object();
    j["format"] = m.format;
    j["version"] = m.version;
    j["createdAt"] = m.createdAt;
    j["imageRoot"] = m.imageRoot;
    j["attachmentRoot"] = m.attachmentRoot;
    j["counts"] = Json::object();
    for (const auto& [t, n] : m.counts) j["counts"][t] = n;
    j["files"] = Json::array();
    for (const auto& f : m.files) j["files"].push_back({{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
    return j;
}

base::Result<Manifest> parseManifest(const std::string& text) {
    const base::Error bad = invalidBackup("清单 manifest.json 格式不正确");
    // Read with map objects: no order is kept, and a key is found among many in log time.
    const auto j = parseJson<nlohmann::json>(text, kManifestJsonLimits);
    if (j.is_discarded() || !j.is_object()) return bad;
    Manifest m;
    auto fmt = j.find("format");
    if (fmt == j.end() || !fmt->is_number_integer()) return bad;
    if (fmt->get<std::int64_t>() > kBackupFormat)
        return invalidBackup(base::format("备份格式版本 %lld 高于本程序支持的版本 %d", static_cast<long long>(fmt->get<std::int64_t>()),
                                          kBackupFormat));
    if (fmt->get<std::int64_t>() < 1) return bad;
    m.format = static_cast<int>(fmt->get<std::int64_t>());
    auto text_of = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text_of("version", m.version) || !text_of("createdAt", m.createdAt) ||
        !text_of("imageRoot", m.imageRoot) || !text_of("attachmentRoot", m.attachmentRoot))
        return bad;
    auto counts = j.find("counts");
    auto files = j.find("files");
    if (counts == j.end() || !counts->is_object() || files == j.end() || !files->is_array()) return bad;
    for (auto it = counts->begin(); it != counts->end(); ++it) {
        if (!it.value().is_number_integer() || it.value().get<std::int64_t>() < 0) return bad;
        m.counts[it.key()] = it.value().get<std::int64_t>();
    }
    std::set<std::string> seen;
    for (const auto& f : *files) {
        if (!f.is_object()) return bad;
        auto p = f.find("path"), s = f.find("size"), h = f.find("sha256");
        if (p == f.end() || !p->is_string() || s == f.end() || !s->is_number_unsigned() || h == f.end() ||
            !h->is_string())
            return bad;
        ManifestFile mf{p->get<std::string>(), s->get<std::uint64_t>(), h->get<std::string>()};
        if (!seen.insert(mf.path).second) return bad;
        m.files.push_back(std::move(mf));
    }
    return m;
}

constexpr const char* kNotOurs = "不是栖簿安备份（缺少 manifest.json）";

// libzip's error on `path` in Chinese: the system call's errno when one failed.
base::Error zipError(zip_error_t* ze, const std::string& path, const std::string& what) {
    if (zip_error_system_type(ze) == ZIP_ET_SYS && zip_error_code_system(ze) != 0)
        return platformError(what, path, zip_error_code_system(ze));
    return base::Error(path + "：压缩文件写入失败");
}

// The archive opened for reading with every entry's name and kind checked: each name is
// safe and appears once, none is a link, a folder or encrypted.
base::Result<std::unique_ptr<Zip>> openChecked(const std::string& path, std::vector<std::string>& names) {
    int err = 0;
    auto z = std::make_unique<Zip>();
    z->z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z->z) {
        if (err == ZIP_ER_OPEN || err == ZIP_ER_READ) {
            // libzip keeps no errno here: the file opened once more tells why.
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            int why = fd < 0 ? errno : EIO;
            if (fd >= 0) ::close(fd);
            return invalidBackup("无法读取文件：" + base::pathError(path, why).text());
        }
        return invalidBackup("不是有效的 zip 文件");
    }
    zip_int64_t n = zip_get_num_entries(z->z, 0);
    if (n < 0 || n > kMaxEntries) return invalidBackup("条目过多");
    // Any other zip is told apart first: its entries' names would only read as unsafe paths.
    if (zip_name_locate(z->z, kManifestEntry, ZIP_FL_ENC_RAW) < 0) return invalidBackup(kNotOurs);
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(z->z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!raw) return invalidBackup("不是有效的 zip 文件");
        std::string name = raw;
        if (!safeEntryName(name)) return invalidBackup("条目路径不安全：" + shownName(name));
        if (!seen.insert(name).second) return invalidBackup("条目重复：" + shownName(name));
        zip_uint8_t os = 0;
        zip_uint32_t attr = 0;
        if (zip_file_get_external_attributes(z->z, static_cast<zip_uint64_t>(i), 0, &os, &attr) == 0 &&
            os == ZIP_OPSYS_UNIX) {
            mode_t mode = static_cast<mode_t>(attr >> 16);
            if (S_ISLNK(mode)) return invalidBackup("条目是链接：" + shownName(name));
            if (mode != 0 && !S_ISREG(mode)) return invalidBackup("条目不是普通文件：" + shownName(name));
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z->z, static_cast<zip_uint64_t>(i), 0, &st) != 0) return invalidBackup("不是有效的 zip 文件");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return invalidBackup("条目已加密：" + shownName(name));
        names.push_back(std::move(name));
    }
    return z;
}

// Streams one entry, counting its bytes against `limit`, into the checksum and (when fd is
// open) into a file.
base::Status streamEntry(Zip& z, const std::string& name, std::uint64_t limit, Checksum& sum, std::uint64_t& got,
                         int fd, const std::string& outPath) {
    ZipFile f;
    f.f = zip_fopen(z.z, name.c_str(), 0);
    if (!f.f) return invalidBackup("条目无法读取：" + shownName(name));
    std::vector<char> buf(kChunk);
    got = 0;
    for (;;) {
        zip_int64_t n = zip_fread(f.f, buf.data(), buf.size());
        if (n < 0) return invalidBackup("条目数据损坏：" + shownName(name));
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
        if (got > limit) return invalidBackup("条目解压后超过清单所记的大小：" + shownName(name));
        sum.add(buf.data(), static_cast<std::size_t>(n));
        if (fd >= 0) TB_TRY(writeAll(fd, buf.data(), static_cast<std::size_t>(n), outPath));
    }
    return {};
}

// The database's pieces are deflated and inflated on this many threads.
unsigned codecThreads() { return std::min(8u, base::usableCores()); }

// An entry deflated as pieces of the told lengths, each inflating on its own to its share of
// the entry (see parallel_deflate.h): the pieces are read and inflated on several threads,
// each through its own handle, and hashed in order; their CRC-32s combined must be the
// archive's. Only a few pieces ahead of the one being hashed are held.
base::Status checkPieces(const std::string& path, const ManifestFile& f, const std::vector<std::uint64_t>& pieces) {
    const base::Error damaged = invalidBackup("条目数据损坏：" + shownName(f.path));
    zip_uint64_t index = 0;
    std::uint32_t wantCrc = 0;
    std::vector<std::uint64_t> offsets;
    {
        int err = 0;
        Zip z;
        z.z = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!z.z) return invalidBackup("不是有效的 zip 文件");
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(z.z, f.path.c_str(), 0, &st) != 0) return invalidBackup("条目无法读取：" + shownName(f.path));
        const std::size_t expected = std::max<std::uint64_t>(1, (f.size + kDeflatePiece - 1) / kDeflatePiece);
        std::uint64_t total = 0;
        for (auto n : pieces) {
            offsets.push_back(total);
            total += n;
        }
        if (st.size != f.size) return invalidBackup("条目大小与清单不符：" + shownName(f.path));
        if (st.comp_method != ZIP_CM_DEFLATE || pieces.size() != expected || total != st.comp_size) return damaged;
        index = st.index;
        wantCrc = st.crc;
    }
    const std::size_t count = pieces.size();
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(count, codecThreads()));
    const std::size_t window = 2 * threads;
    std::vector<std::optional<base::Result<std::string>>> done(count);
    std::vector<std::uint32_t> crcs(count);
    std::mutex mu;
    std::condition_variable cv;
    std::size_t started = 0, hashed = 0;
    bool stop = false;
    auto work = [&] {
        int err = 0;
        Zip z;
        z.z = zip_open(path.c_str(), ZIP_RDONLY, &err);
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
            ZipFile zf;
            if (z.z) zf.f = zip_fopen_index(z.z, index, ZIP_FL_COMPRESSED);
            in.resize(pieces[i]);
            if (zf.f && zip_fseek(zf.f, static_cast<zip_int64_t>(offsets[i]), SEEK_SET) == 0 &&
                zip_fread(zf.f, in.data(), in.size()) == static_cast<zip_int64_t>(in.size())) {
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
    Checksum sum;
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
    if (sum.hex() != f.sha256) return invalidBackup("条目校验和与清单不符：" + shownName(f.path));
    return {};
}

base::Result<std::string> readManifestText(Zip& z) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z.z, kManifestEntry, 0, &st) != 0) return invalidBackup(kNotOurs);
    // The size the entry declares, before anything is inflated; the bytes read are held to the
    // same bound below, whatever it declared.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxManifestBytes) return invalidBackup("清单 manifest.json 过大");
    Checksum unused;
    std::string text;
    ZipFile f;
    f.f = zip_fopen(z.z, kManifestEntry, 0);
    if (!f.f) return invalidBackup("清单 manifest.json 无法读取");
    std::vector<char> buf(64 * 1024);
    for (;;) {
        zip_int64_t n = zip_fread(f.f, buf.data(), buf.size());
        if (n < 0) return invalidBackup("清单 manifest.json 数据损坏");
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > kMaxManifestBytes) return invalidBackup("清单 manifest.json 过大");
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    return text;
}

base::Result<Manifest> manifestOf(Zip& z, const std::vector<std::string>& names) {
    TB_ASSIGN_OR_RETURN(std::string text, readManifestText(z));
    TB_ASSIGN_OR_RETURN(Manifest m, parseManifest(text));
    std::set<std::string> listed;
    for (const auto& f : m.files) {
        if (f.path == kManifestEntry || !safeEntryName(f.path)) return invalidBackup("清单中的路径不安全：" + shownName(f.path));
        // No picture or attachment larger than the program takes in: the bytes stream against
        // the manifest's size, so neither an honest nor a lying bomb inflates beyond this.
        if (f.path.rfind("images/", 0) == 0 && f.size > kMaxImageBytes)
            return invalidBackup("图片超过 5MB：" + shownName(f.path));
        if (f.path.rfind("attachments/", 0) == 0 && f.size > kMaxAttachmentBytes)
            return invalidBackup("附件超过 20MB：" + shownName(f.path));
        listed.insert(f.path);
    }
    std::set<std::string> present(names.begin(), names.end());
    for (const auto& n : names)
        if (n != kManifestEntry && !listed.count(n)) return invalidBackup("条目不在清单中：" + shownName(n));
    for (const auto& p : listed)
        if (!present.count(p)) return invalidBackup("清单中的文件不在备份中：" + shownName(p));
    if (!listed.count(kDbEntry)) return invalidBackup("缺少数据库 tallowbrook.db");
    return m;
}

// One object of a database's schema, as sqlite_master has it: kind, names and statement
// compared without regard to case (and the statement's spacing), as SQLite reads them.
struct SchemaObject {
    std::string type, name, table, sql, shown;
};

std::string normalSql(const std::string& sql) {
    std::string out;
    for (char c : base::asciiLower(sql)) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (!space) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

base::Result<std::map<std::string, SchemaObject>> schemaOf(Db& db) {
    std::map<std::string, SchemaObject> out;
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    TB_TRY(st.eachRow([&](const Stmt& r) {
        SchemaObject o{base::asciiLower(r.colText(0)), base::asciiLower(r.colText(1)), base::asciiLower(r.colText(2)),
                       normalSql(r.colText(3)), r.colText(1)};
        out.emplace(o.name, std::move(o));
    }));
    return out;
}

std::string kindText(const std::string& type) {
    if (type == "table") return "表";
    if (type == "index") return "索引";
    if (type == "view") return "视图";
    if (type == "trigger") return "触发器";
    return "对象";
}

// What differs in the columns of a table whose statement is not this program's.
base::Result<std::string> columnDifference(Db& db, Db& reference, const SchemaObject& t) {
    using Columns = std::vector<std::pair<std::string, std::string>>;  // name, the rest
    auto columns = [&](Db& d) -> base::Result<Columns> {
        Columns out;
        TB_ASSIGN_OR_RETURN(auto st, d.prepare(
            "SELECT name, type, \"notnull\", quote(dflt_value), pk, hidden FROM pragma_table_xinfo(?)"));
        st.bindAll(t.name);
        TB_TRY(st.eachRow([&](const Stmt& r) {
            out.emplace_back(r.colText(0), base::asciiLower(r.colText(1)) + "|" + r.colText(2) + "|" + r.colText(3) +
                                               "|" + r.colText(4) + "|" + r.colText(5));
        }));
        return out;
    };
    TB_ASSIGN_OR_RETURN(Columns got, columns(db));
    TB_ASSIGN_OR_RETURN(Columns want, columns(reference));
    auto find = [](const Columns& cs, const std::string& name) {
        return std::find_if(cs.begin(), cs.end(),
                            [&](const auto& c) { return base::asciiLower(c.first) == base::asciiLower(name); });
    };
    const std::string table = "表 " + shownName(t.shown);
    for (const auto& c : want)
        if (find(got, c.first) == got.end()) return table + " 缺少列 " + c.first;
    for (const auto& c : got) {
        auto w = find(want, c.first);
        if (w == want.end()) return table + " 多出列 " + shownName(c.first);
        if (w->second != c.second) return table + " 的列 " + w->first + " 与本程序不符";
    }
    return table + " 的定义与本程序不符";
}

// The database holds this program's schema and nothing else: each table, index and internal
// object is one this program creates, by the same statement; what an older version had not
// yet made is made by the store when it opens the database. No trigger, view or other table.
base::Status checkSchema(Db& db) {
    TB_ASSIGN_OR_RETURN(auto reference, Db::open("file:tallowbrook-schema?mode=memory"));
    TB_TRY(createSchema(*reference));
    TB_ASSIGN_OR_RETURN(auto want, schemaOf(*reference));
    TB_ASSIGN_OR_RETURN(auto got, schemaOf(db));
    // Tables first, so that a changed table is told rather than an index that follows from it.
    std::vector<const SchemaObject*> order;
    for (const auto& [name, o] : got)
        if (o.type == "table") order.push_back(&o);
    for (const auto& [name, o] : got)
        if (o.type != "table") order.push_back(&o);
    auto mismatch = [](const std::string& what) { return invalidBackup("数据库结构与本程序不符（" + what + "）"); };
    for (const SchemaObject* o : order) {
        auto w = want.find(o->name);
        if (w == want.end()) return mismatch("多出" + kindText(o->type) + " " + shownName(o->shown));
        if (o->type != w->second.type) return mismatch(shownName(o->shown) + " 不是" + kindText(w->second.type));
        if (o->table == w->second.table && o->sql == w->second.sql) continue;
        if (o->type == "table") {
            TB_ASSIGN_OR_RETURN(std::string what, columnDifference(db, *reference, *o));
            return mismatch(what);
        }
        return mismatch(kindText(o->type) + " " + shownName(o->shown) + " 的定义与本程序不符");
    }
    return reference->close();
}

}  // namespace

base::Status checkDatabase(const std::string& dbPath, const Manifest& m) {
    TB_ASSIGN_OR_RETURN(auto counts, tableCounts(dbPath, true));
    for (const char* t : kRequiredTables)
        if (!counts.count(t)) return invalidBackup(std::string("数据库缺少数据表 ") + t);
    if (counts != m.counts) {
        for (const auto& [t, n] : m.counts) {
            auto it = counts.find(t);
            if (it == counts.end() || it->second != n) return invalidBackup("数据表 " + shownName(t) + " 的行数与清单不符");
        }
        return invalidBackup("数据库中有清单未记的数据表");
    }
    return {};
}

namespace {

// Level 1: a database snapshot gains little from more effort, and backups are taken while
// the user waits.
constexpr int kDbLevel = 1;

// Checksums are the slow part of a backup of many pictures: a few threads share them.
unsigned workerCount(std::size_t jobs) {
    unsigned hw = base::usableCores();
    return static_cast<unsigned>(std::min<std::size_t>({jobs, 4, hw}));
}

std::uint64_t freeBytes(const std::string& dir) {
    struct statvfs v{};
    if (::statvfs(dir.c_str(), &v) != 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

}  // namespace

base::Error invalidBackup(const std::string& reason) { return base::Error("备份文件无效：" + reason); }

base::Result<ManifestFile> hashFile(const std::string& path, const std::string& entry) {
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return platformError("open", path, errno);
    Checksum sum;
    std::vector<char> buf(kChunk);
    ManifestFile f{entry, 0, ""};
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return platformError("read", path, errno);
        if (n == 0) break;
        sum.add(buf.data(), static_cast<std::size_t>(n));
        f.size += static_cast<std::uint64_t>(n);
    }
    f.sha256 = sum.hex();
    return f;
}

namespace {

// The hidden name beside the target that an archive is written under, and its folder.
std::pair<std::string, std::string> partOf(const std::string& target) {
    fs::path t(target);
    const std::string dir = t.parent_path().empty() ? "." : t.parent_path().string();
    return {dir, dir + "/." + t.filename().string() + ".part"};
}

}  // namespace

void removeArchiveParts(const std::string& target) {
    const auto [dir, tmp] = partOf(target);
    ::unlink(tmp.c_str());
    // libzip writes into "<archive>.XXXXXX" and renames that over the archive.
    const std::string mine = fs::path(tmp).filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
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
            TB_ASSIGN_OR_RETURN(deflated, DeflateJob::start(s.source, kDbLevel, codecThreads()));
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
    const std::string manifestText = manifestJson(manifest).dump(2);

    // Made here first: the folder's own error, and the owner's mode whatever the umask.
    int made = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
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
    if (!add(kManifestEntry, zip_source_buffer(z, manifestText.data(), manifestText.size(), 0), true)) return fail("zip");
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
    out.fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (out.fd < 0 || ::fchmod(out.fd, kPrivateFileMode) != 0 || ::fsync(out.fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return platformError("fsync", tmp, e);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return platformError("rename", target, e);
    }
    syncDir(dir);
    WrittenArchive w;
    if (deflated) w.dbPieces = deflated->pieceSizes();
    return w;
}

base::Result<Manifest> readManifest(const std::string& path) {
    std::vector<std::string> names;
    TB_ASSIGN_OR_RETURN(auto z, openChecked(path, names));
    return manifestOf(*z, names);
}

namespace {

// The entries the extracted database's picture and attachment rows name: each place below the
// manifest's folders, or below a folder of that name, a row's path can stand for.
base::Result<std::set<std::string>> namedEntries(const std::string& dbPath, const Manifest& m) {
    TB_ASSIGN_OR_RETURN(auto db, Db::open(databaseUri(fs::path(dbPath).parent_path().string())));
    std::set<std::string> out;
    const struct {
        const char* table;
        const std::string& root;
        const char* folder;
    } kinds[] = {{"asset_image", m.imageRoot, "images"}, {"asset_attachment", m.attachmentRoot, "attachments"}};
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

base::Result<Manifest> verifyArchive(const std::string& path, const std::string& workDir, Extract extract,
                                     const WrittenArchive* written) {
    std::vector<std::string> names;
    TB_ASSIGN_OR_RETURN(auto z, openChecked(path, names));
    TB_ASSIGN_OR_RETURN(Manifest m, manifestOf(*z, names));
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
    auto checkOne = [&](Zip& zip, const ManifestFile& f) -> base::Status {
        const bool write = extracted(f);
        const std::string out = workDir + "/" + f.path;
        Fd fd;
        if (write) {
            TB_TRY(makeDirs(fs::path(out).parent_path().string(), kPrivateDirMode));
            fd.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
            if (fd.fd < 0) return platformError("open", out, errno);
        }
        Checksum sum;
        std::uint64_t got = 0;
        TB_TRY(streamEntry(zip, f.path, f.size, sum, got, fd.fd, out));
        if (got != f.size) return invalidBackup("条目大小与清单不符：" + shownName(f.path));
        if (sum.hex() != f.sha256) return invalidBackup("条目校验和与清单不符：" + shownName(f.path));
        if (write && extract == Extract::All && ::fsync(fd.fd) != 0) return platformError("fsync", out, errno);
        return {};
    };
    // For a restore the database comes out first, alone: its rows tell which files follow.
    const bool dbFirst = extract == Extract::All;
    if (dbFirst) {
        auto isDb = [](const ManifestFile& f) { return f.path == kDbEntry; };
        TB_TRY(roomFor(isDb));
        int err = 0;
        Zip zip;
        zip.z = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!zip.z) return invalidBackup("不是有效的 zip 文件");
        for (const auto& f : m.files)
            if (isDb(f)) TB_TRY(checkOne(zip, f));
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
        int err = 0;
        Zip zip;
        zip.z = zip_open(path.c_str(), ZIP_RDONLY, &err);
        for (std::size_t i; (i = next++) < m.files.size();) {
            if (pieced(m.files[i]) || (dbFirst && m.files[i].path == kDbEntry)) continue;
            if (!zip.z) {
                failed[i] = invalidBackup("不是有效的 zip 文件");
                continue;
            }
            if (auto st = checkOne(zip, m.files[i]); !st) failed[i] = st.error();
        }
    };
    for (unsigned t = 1; t < workerCount(m.files.size()); ++t) threads.emplace_back(worker);
    worker();
    threads.clear();
    for (auto& e : failed)
        if (e) return *e;
    if (extract == Extract::Database) TB_TRY(checkDatabase(dbPath, m));
    return m;
}

base::Result<std::vector<ManifestFile>> hashFiles(const std::vector<ArchiveSource>& sources) {
    std::vector<std::optional<base::Result<ManifestFile>>> out(sources.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < sources.size();) out[i] = hashFile(sources[i].source, sources[i].entry);
    };
    {
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < workerCount(sources.size()); ++t) threads.emplace_back(worker);
        worker();
        for (auto& t : threads) t.join();
    }
    std::vector<ManifestFile> files;
    for (auto& r : out) {
        if (!*r) return r->error();
        files.push_back(std::move(r->value()));
    }
    return files;
}

base::Result<std::map<std::string, std::int64_t>> tableCounts(const std::string& dbPath, bool checkIntegrity) {
    fs::path p(dbPath);
    std::string uri = databaseUri(p.parent_path().string());
    if (p.filename() != kDbEntry) return base::Error("unexpected database name " + dbPath);
    auto db = Db::open(uri);
    if (!db) return invalidBackup("数据库无法打开：" + db.error().text());
    auto opened = (*db)->exec("SELECT COUNT(*) FROM sqlite_master");
    if (!opened) return invalidBackup("数据库无法打开：" + opened.error().text());
    if (checkIntegrity) {
        TB_ASSIGN_OR_RETURN(bool ok, integrityOk(uri));
        if (!ok) return invalidBackup("数据库完整性检查未通过");
    }
    if (checkIntegrity) TB_TRY(checkSchema(**db));
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> tables;
    {
        TB_ASSIGN_OR_RETURN(auto st, (*db)->prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY name"));
        TB_TRY(st.eachRow([&](const Stmt& r) { tables.push_back(r.colText(0)); }));
    }
    for (const auto& t : tables) {
        std::string quoted = "\"";
        for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        auto n = (*db)->queryInt("SELECT COUNT(*) FROM " + quoted);
        if (!n) return invalidBackup("数据表 " + shownName(t) + " 无法读取");
        counts[t] = *n;
    }
    TB_TRY((*db)->close());
    return counts;
}

}  // namespace core
