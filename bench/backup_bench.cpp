// A backup of the ledger with 2 000 pictures, read back and verified, against the plainest
// copy of the same data: VACUUM INTO and a copy of every picture file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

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

// Fills the store for both sides of the comparison, files on disk and their asset_image rows
// together. benchBackup does not take the pictures out again, so they stay in the fixture for
// whatever runs after it.
void preparePictures(Bench& b) {
    auto g = b.store().read();
    sqlite3* db = b.raw();
    std::vector<std::string> assets;
    {
        RawStmt st(db, ("SELECT asset_no FROM asset ORDER BY asset_no LIMIT " + std::to_string(pictureCount(b))).c_str());
        while (st.step()) assets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    if (assets.size() < static_cast<std::size_t>(pictureCount(b))) throw Mismatch{"the fixture has too few assets"};
    std::string bytes(kPictureBytes, '\0');
    // The seed is fixed and x runs on from one picture to the next, so every run writes the same
    // bytes, yet the pictures differ from each other.
    unsigned x = 12345;
    rawExec(db, "BEGIN IMMEDIATE");
    RawStmt ins(db, "INSERT INTO asset_image (asset_no, file_path, sort, created_at) VALUES (?, ?, 0, '2025-01-01 00:00:00')");
    for (const auto& no : assets) {
        for (auto& c : bytes) {
            x = x * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods, which the zip step could compress.
            c = static_cast<char>(x >> 24);
        }
        std::string dir = b.store().ImageDir() + "/" + no;
        fs::create_directories(dir);
        std::string path = dir + "/20250101000000_01.jpg";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
        // comes before the new values.
        ins.reset();
        ins.text(1, no);
        ins.text(2, path);
        ins.step();
    }
    rawExec(db, "COMMIT");
}

// VACUUM INTO a file and a copy of every picture into a folder beside it.
void reference(Bench& b, const std::string& dir) {
    fs::create_directories(dir);
    {
        auto g = b.store().read();
        // VACUUM INTO fails on a target that already holds data, and the picture copy below
        // refuses existing files, so dir must be gone before each run. tidy in benchBackup sees to
        // that.
        RawStmt st(b.raw(), "VACUUM INTO ?");
        st.text(1, dir + "/copy.db");
        st.step();
    }
    fs::copy(b.store().ImageDir(), dir + "/images", fs::copy_options::recursive);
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
        // An untimed call first proves that the backup holds the expected number of pictures. Its
        // answer also supplies the archive size reported below.
        core::Json info = b.ok("CreateBackup", core::Json::array());
        if (info["counts"]["images"] != pictureCount(b))
            throw Mismatch{"CreateBackup: " + info["counts"].dump() + ", expected " + std::to_string(pictureCount(b)) + " pictures"};
        auto tidy = [&] {
            // With an error code, a path that does not exist is no failure: at the first tidy
            // there is no reference folder yet.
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
        r.reference = "VACUUM INTO and a plain copy of the picture files";
        r.take(p);
        r.targetRatio = 1.5;
        r.extra["archiveBytes"] = info["size"];
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        b.report->fail(id, "CreateBackup (bound call)", m.what);
    }
}

}  // namespace bench
