// A backup of the ledger with 2 000 pictures, read back and verified, against what the same
// safety costs with the plain tools: VACUUM INTO, a copy of every picture file, integrity_check
// of the copied database and the SHA-256 of every copied file.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "context.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// With a 500-asset fixture pictureCount gives 500, since each picture needs an asset of its own;
// with 2 000 assets or more it gives 2 000.
constexpr int kPictures = 2000;  // fewer on a smaller fixture: one per asset
constexpr std::size_t kPictureBytes = 100 * 1024;

// Pictures of incompressible bytes, one per asset, as the store writes them.
int pictureCount(const Bench& b) { return static_cast<int>(std::min<std::int64_t>(kPictures, b.opt.assets)); }

void preparePictures(Bench& b) {
    auto g = b.store().Read();
    sqlite3* db = b.raw();
    std::vector<std::string> assets;
    {
        RawStmt st(db, ("SELECT asset_no FROM asset ORDER BY asset_no LIMIT " + std::to_string(pictureCount(b))).c_str());
        while (st.step()) assets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    if (assets.size() < static_cast<std::size_t>(pictureCount(b))) throw Mismatch{"the fixture has too few assets"};
    std::string bytes(kPictureBytes, '\0');
    unsigned x = 12345;
    rawExec(db, "BEGIN IMMEDIATE");
    RawStmt ins(db, "INSERT INTO asset_image (asset_no, file_path, sort, created_at) VALUES (?, ?, 0, '2025-01-01 00:00:00')");
    for (const auto& no : assets) {
        for (auto& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        std::string dir = b.store().ImageDir() + "/" + no;
        fs::create_directories(dir);
        std::string path = dir + "/20250101000000_01.jpg";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ins.reset();
        ins.text(1, no);
        ins.text(2, path);
        ins.step();
    }
    rawExec(db, "COMMIT");
}

// The SHA-256 of a file, read in large blocks on one thread, as sha256sum does.
std::string sha256Of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Mismatch{"cannot read " + path};
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(c, buf.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(c, md, &n);
    EVP_MD_CTX_free(c);
    return std::string(reinterpret_cast<const char*>(md), n);
}

// VACUUM INTO a file, a copy of every picture into a folder beside it, integrity_check of
// the copied database on a connection of its own and the SHA-256 of every copied file.
void reference(Bench& b, const std::string& dir) {
    fs::create_directories(dir);
    const std::string copy = dir + "/copy.db";
    vacuumInto(b, copy);
    fs::copy(b.store().ImageDir(), dir + "/images", fs::copy_options::recursive);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw Mismatch{"cannot open the copied database"};
    }
    std::string verdict;
    {
        RawStmt st(db, "PRAGMA integrity_check");
        if (st.step()) verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_close(db);
    if (verdict != "ok") throw Mismatch{"integrity_check of the copy: " + verdict};
    std::size_t hashed = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            (void)sha256Of(e.path().string());
            ++hashed;
        }
    if (hashed != static_cast<std::size_t>(pictureCount(b)) + 1) throw Mismatch{"the reference hashed too few files"};
}

}  // namespace

void benchBackup(Bench& b) {
    const std::string id = "backup.create";
    if (!b.wanted(id)) return;
    try {
        preparePictures(b);
        const std::string target = b.workDir + "/栖簿安备份_bench.zip";
        const std::string refDir = b.workDir + "/backup-ref";
        {
            std::lock_guard<std::mutex> g(b.dialogs->mu);
            b.dialogs->savePath = target;
        }
        core::Json info = b.ok("CreateBackup", core::Json::array());
        if (info["counts"]["images"] != pictureCount(b))
            throw Mismatch{"CreateBackup: " + info["counts"].dump() + ", expected " + std::to_string(pictureCount(b)) + " pictures"};
        auto tidy = [&] {
            std::error_code ec;
            fs::remove(target, ec);
            fs::remove_all(refDir, ec);
        };
        tidy();
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.ok("CreateBackup", core::Json::array()); },
                          [&] { reference(b, refDir); }, tidy);
        Row r;
        r.id = id;
        r.workload = "CreateBackup of the ledger with " + std::to_string(pictureCount(b)) + " pictures of 100 KB: snapshot, "
                     "zip, flush, then read back and verified (bound call)";
        r.reference = "VACUUM INTO, a plain copy of the picture files, integrity_check of the copied database and "
                      "SHA-256 of every copied file";
        r.take(p);
        r.targetRatio = 1.0;
        r.extra["archiveBytes"] = info["size"];
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail(id, "CreateBackup (bound call)", m.what);
    }
}

}  // namespace bench
