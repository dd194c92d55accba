// Backup archives on real files: the layout and manifest, the checks on reading one back
// (a table of hostile archives), retention, a full disk while writing or restoring, a kill at
// every step of a restore, the start-time path migration, and a backup taken while sixteen
// threads keep writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/backup/backup.h"
#include "core/backup/backup_archive.h"
#include "core/backup/backup_restore.h"
#include "core/store/data_folder.h"
#include "core/store/db.h"
#include "support/child_process.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Reads a whole file as bytes, without any translation of line ends. A file that cannot be opened
// gives an empty string, so the mismatch shows up in the caller's comparison.
std::string backupSlurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders, then replaces the file's content. The stream is a temporary that
// closes at the end of its statement, so another process, such as sha256sum, can read the bytes
// right after this returns.
void backupSpit(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives `n` pseudo-random bytes that depend on `seed` alone, so a failing test meets the same
// bytes on the next run. Noise hardly shrinks when deflated, which keeps archive sizes near the
// sizes asked for.
std::string backupNoise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// An asset with `pictures` picture files of `size` bytes each, written as the store writes them.
void backupAddAsset(core::Store& s, const std::string& no, int pictures, std::size_t size = 2000) {
    // `no` is pasted into the SQL text and into the picture's path, so it must hold no quote or
    // slash.
    tbtest::execSql(s, "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, status, "
                       "created_at, updated_at) VALUES ('" + no + "', '打印机', '办公设备', '财务部', '张三', "
                       "'2024-01-15', 100, '在用', '2025-01-01 00:00:00', '2025-01-01 00:00:00')");
    for (int i = 0; i < pictures; ++i) {
        std::string path = s.ImageDir() + "/" + no + "/p" + std::to_string(i) + ".png";
        // The seed comes from the index and the length of the number: picture 0 of A1 gets 0 + 2 *
        // 7 = 14, picture 1 gets 15. A1 and A2 are equally long, so their pictures of the same
        // index hold the same bytes.
        backupSpit(path, backupNoise(size, static_cast<unsigned>(i + no.size() * 7)));
        tbtest::execSql(s, "INSERT INTO asset_image (asset_no, file_path, sort, created_at) VALUES ('" + no + "', '" +
                               path + "', " + std::to_string(i) + ", '2025-01-01 00:00:00')");
    }
}

// The checksum sha256sum prints first for `cmd`.
std::string backupShaOf(const std::string& cmd) {
    // Reads the 64 hex digits and ignores the file name that sha256sum prints after them. A
    // command that fails marks the test as failed but still returns 64 characters, so the caller
    // goes on to a mismatch.
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[65] = {};
    if (!p || std::fread(buf, 1, 64, p) != 64) ADD_FAILURE() << cmd;
    if (p) ::pclose(p);
    return std::string(buf, 64);
}

// The path stands in single quotes in the shell command, so it must not contain one itself.
std::string backupSha(const std::string& path) { return backupShaOf("sha256sum '" + path + "'"); }

// The SHA-256 of `n` zero bytes, streamed.
std::string backupZerosSha(std::uint64_t n) {
    // The zeros go through a pipe, so the sum of a gigabyte needs neither the disk space nor the
    // memory for it.
    return backupShaOf("head -c " + std::to_string(n) + " /dev/zero | sha256sum");
}

// One archive entry in memory, both as read from an archive and as about to be written. Tests
// build it from brace lists in the order name, bytes, mode, zeros, so a field put in between would
// shift their values.
struct BackupZipEntry {
    std::string name, bytes;
    // A Unix mode with its file type bits: 0100600 is a regular file for its owner alone, while
    // 0120777 in a case below makes the entry a symbolic link.
    std::uint32_t mode = 0100600;
    // When not 0, the entry is this many zero bytes instead, deflated as they are made.
    std::uint64_t zeros = 0;
};

// A libzip source of `left` zero bytes, handed out a chunk at a time.
zip_int64_t backupZerosSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    // The counter was allocated in backupWriteZip and belongs to this source: each read lowers it
    // and ZIP_SOURCE_FREE deletes it.
    auto& left = *static_cast<std::uint64_t*>(state);
    switch (cmd) {
        // Opening does not wind the counter back, so one source yields its zeros a single time.
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_READ: {
            // The last chunk is cut to what is left. Once `left` is 0 the call returns 0, which
            // libzip takes as the end of the data.
            const std::uint64_t n = std::min<std::uint64_t>(len, left);
            std::memset(data, 0, n);
            left -= n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_STAT: {
            // The initialised structure marks no field as valid, so the length is not promised
            // here and libzip learns it by reading to the end.
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_FREE:
            delete &left;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // libzip asks for this set before using the source. Seeking is not in it, so the data
            // is taken as a stream from front to back; the -1 ends the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

// Reads the names and contents of all entries into memory, in archive order. Modes and compression
// methods are not carried over, so an archive written again from this list gets the defaults of
// BackupZipEntry. An archive that cannot be opened fails the test and gives an empty list.
std::vector<BackupZipEntry> backupEntries(const std::string& archive) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    EXPECT_TRUE(z) << archive;
    std::vector<BackupZipEntry> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        // st.name points into memory owned by `z`, so it is copied before zip_close. The buffer
        // gets the uncompressed size up front, which lets one zip_fread fill it.
        BackupZipEntry e{st.name, std::string(st.size, '\0')};
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, e.bytes.data(), e.bytes.size());
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_close(z);
    return out;
}

// Writes the entries as a new archive, unsafe names and odd file types included, as the refusal
// tests need. It returns void because the ASSERT macros can only be used in such functions.
void backupWriteZip(const std::string& path, const std::vector<BackupZipEntry>& entries) {
    // The refusal cases reuse one file name, so the archive of the previous case has to go first.
    fs::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (const auto& e : entries) {
        // libzip reads the sources in zip_close, not here. The counter therefore lives on the heap
        // until the source frees it, and the buffer source merely borrows e.bytes, so `entries`
        // must stay unchanged until the close.
        zip_source_t* src = e.zeros ? zip_source_function(z, backupZerosSource, new std::uint64_t(e.zeros))
                                    : zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << e.name;
        // Level 1 is the fastest deflate, and long runs of zeros still shrink to a small fraction,
        // so a gigabyte entry makes a small archive.
        if (e.zeros) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
        // Under the Unix system code the upper 16 bits of the external attributes hold the mode.
        // Without this the links, pipes and devices of the refusal cases would be written as
        // ordinary files.
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    // The file is written at this point, so errors in reading a source or writing the archive
    // appear here and not at zip_file_add.
    ASSERT_EQ(zip_close(z), 0);
}

// Parses the manifest into `holder` and returns that same object, so the result lives as long as
// the caller's variable. Without a manifest entry `holder` stays as it was. Edits to it reach the
// archive only through backupPutManifest.
Json& backupManifestOf(std::vector<BackupZipEntry>& entries, Json& holder) {
    for (auto& e : entries)
        if (e.name == "manifest.json") holder = Json::parse(e.bytes);
    return holder;
}

// Replaces the text of an existing manifest entry and adds none. The cases that remove the
// manifest depend on this, because the call that follows them must not bring it back.
void backupPutManifest(std::vector<BackupZipEntry>& entries, const Json& m) {
    for (auto& e : entries)
        if (e.name == "manifest.json") e.bytes = m.dump();
}

// Gives each test a store and a separate folder for archives. Its helpers make the usual archive,
// take automatic backups under a fixed clock, and carry a changed archive through writing, staging
// and restoring.
class Backup : public ::testing::Test {
protected:
    tbtest::StoreFixture f;
    // Lies outside the data folder, so a listing of it shows only what the test or a backup put
    // there.
    tbtest::TempDir out;
    // Asks for the store on each call, so code that runs after f.reopen() does not hold on to a
    // reference from before.
    core::Store& s() { return f.store(); }

    // Makes the archive many tests start from: two assets with 2 + 1 = 3 pictures, hence four
    // files in the manifest once the database is counted. A1 and A2 also stay in this store, which
    // lets a test show that a refused archive changed nothing.
    std::string good() {
        backupAddAsset(s(), "A1", 2);
        backupAddAsset(s(), "A2", 1);
        auto info = core::CreateBackup(s(), out.file("good.zip"));
        EXPECT_TRUE(info.ok()) << info.error().text();
        return out.file("good.zip");
    }

    // `n` automatic backups a minute apart; their names into `made`.
    void autoBackups(tbtest::FixedClock& clock, int n, std::vector<std::string>& made) {
        for (int i = 0; i < n; ++i) {
            // The names carry the clock's time to the second, so the clock has to move for each
            // backup to get its own. From 09:00:00 the steps give 09:01:01, then 09:02:02.
            clock.advanceSeconds(61);
            auto info = core::AutoBackup(s());
            ASSERT_TRUE(info.ok()) << info.error().text();
            made.push_back(info->file);
        }
    }

    // The entries with the manifest `m` written as the archive `name`, inspected and restored;
    // the store opened again on the restored data.
    void restoreMade(std::vector<BackupZipEntry>& es, const Json& m, const std::string& name) {
        backupPutManifest(es, m);
        backupWriteZip(out.file(name), es);
        // Staging checks the archive and hands back an id; the restore takes that id and not a
        // path.
        auto staged = core::StageBackup(s(), out.file(name));
        ASSERT_TRUE(staged.ok()) << staged.error().text();
        auto r = core::RestoreStaged(s(), staged->id);
        ASSERT_TRUE(r.ok()) << r.error().text();
        // The restore has replaced the database file, so queries need a store opened on the new
        // one.
        f.reopen();
    }
};

TEST_F(Backup, ArchiveHoldsTheSnapshotThePicturesAndAManifestOfThem) {
    const std::string path = good();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    // A map orders the names, so the comparison does not depend on the order of entries in the
    // archive.
    std::map<std::string, std::uint16_t> methods;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        methods[st.name] = st.comp_method;
    }
    zip_close(z);
    // The pictures are stored as they are, while the database and the manifest are deflated.
    EXPECT_EQ(methods, (std::map<std::string, std::uint16_t>{{"images/A1/p0.png", ZIP_CM_STORE},
                                                              {"images/A1/p1.png", ZIP_CM_STORE},
                                                              {"images/A2/p0.png", ZIP_CM_STORE},
                                                              {"manifest.json", ZIP_CM_DEFLATE},
                                                              {"tallowbrook.db", ZIP_CM_DEFLATE}}));
    Json m;
    auto entries = backupEntries(path);
    backupManifestOf(entries, m);
    EXPECT_EQ(m["format"], 1);
    EXPECT_EQ(m["imageRoot"], s().ImageDir());
    EXPECT_EQ(m["counts"]["asset"], 2);
    EXPECT_EQ(m["counts"]["asset_image"], 3);
    // There must be one count for each table of the live schema, so a new table that the manifest
    // forgets fails here. SQLite's own tables are left out of the comparison.
    EXPECT_EQ(m["counts"].size(), tbtest::queryRows(s(), "SELECT name FROM sqlite_master WHERE type = 'table' "
                                                          "AND name NOT LIKE 'sqlite_%'").size());
    // The three pictures and the database. The manifest is not among them, since it cannot hold a
    // checksum of itself.
    ASSERT_EQ(m["files"].size(), 4u);
    tbtest::TempDir scratch;
    for (const auto& e : entries) {
        if (e.name == "manifest.json") continue;
        std::string copy = scratch.file("entry.bin");
        backupSpit(copy, e.bytes);
        bool listed = false;
        for (const auto& f : m["files"])
            if (f["path"] == e.name) {
                listed = true;
                EXPECT_EQ(f["size"], e.bytes.size());
                // The expected sum comes from the sha256sum program, so the hashing behind the
                // manifest is not measured against itself.
                EXPECT_EQ(f["sha256"], backupSha(copy)) << e.name;
            }
        EXPECT_TRUE(listed) << e.name;
        if (e.name.rfind("images/", 0) == 0) {
            // substr(7) drops "images/", so "images/A1/p0.png" is compared with A1/p0.png below
            // the live picture folder.
            EXPECT_EQ(e.bytes, backupSlurp(s().ImageDir() + "/" + e.name.substr(7)));
        }
    }
    // The archive contains the user table with its password hashes, so nobody but the owner may
    // read it.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(tbtest::filesBelow(out.path()), std::vector<std::string>{"good.zip"}) << "no temporary name is left";
}

// A database larger than one piece of the parallel deflate: the joined stream is read by
// readers of their own (Info-ZIP's unzip, Python's zipfile) and gives the manifest's bytes.
TEST_F(Backup, AnArchiveWithALargeDatabaseIsReadByOtherZipReaders) {
    backupAddAsset(s(), "A1", 2);
    // Each row carries 120 random bytes as 240 hex digits, which makes 4.8 million characters over
    // 20000 rows from this column alone. Random digits also keep the deflated pieces from
    // collapsing to almost nothing.
    tbtest::execSql(s(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                         "INSERT INTO oper_log (log_time, user_name, role, action, target) "
                         "SELECT '2025-01-01 00:00:00', 'admin', '管理员', '修改资产', hex(randomblob(120)) FROM n");
    const std::string path = out.file("large.zip");
    auto info = core::CreateBackup(s(), path);
    ASSERT_TRUE(info.ok()) << info.error().text();
    // Runs a shell command and returns its exit status with everything it printed. Error output is
    // merged in so that a failed expectation shows the tool's own words, and -1 stands for a
    // command that could not be started.
    auto run = [](const std::string& cmd) {
        std::string text;
        FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
        char buf[4096];
        // `p` is tested in the loop condition, so a failed popen skips the reading instead of
        // using a null stream.
        for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        int rc = p ? ::pclose(p) : -1;
        return std::make_pair(rc, text);
    };
    auto [unzipRc, unzipText] = run("unzip -tq '" + path + "'");
    EXPECT_EQ(unzipRc, 0) << unzipText;
    EXPECT_NE(unzipText.find("No errors detected"), std::string::npos) << unzipText;
    // Python checks every CRC, then tells each entry's method and SHA-256.
    auto [pyRc, pyText] = run("python3 -c \"import sys, zipfile, hashlib, json\n"
                              "z = zipfile.ZipFile(sys.argv[1])\n"
                              "assert z.testzip() is None\n"
                              "print(json.dumps({i.filename: [i.compress_type, hashlib.sha256(z.read(i)).hexdigest()]"
                              " for i in z.infolist()}))\" '" + path + "'");
    ASSERT_EQ(pyRc, 0) << pyText;
    Json seen = Json::parse(pyText);
    Json m;
    auto entries = backupEntries(path);
    backupManifestOf(entries, m);
    ASSERT_EQ(m["files"].size(), 3u);
    // Relies on the database being the first file the manifest lists. 8u << 20 is 8388608 bytes; a
    // smaller database would leave the joining of pieces hardly tested.
    ASSERT_GT(m["files"][0]["size"].get<std::uint64_t>(), 8u << 20) << "the database spans several pieces";
    for (const auto& f : m["files"]) {
        const std::string name = f["path"];
        ASSERT_TRUE(seen.contains(name)) << name;
        // In the zip format method 8 is deflate and 0 is stored.
        EXPECT_EQ(seen[name][0], name == "tallowbrook.db" ? 8 : 0) << name;
        EXPECT_EQ(seen[name][1], f["sha256"]) << name;
    }
    EXPECT_EQ(seen["manifest.json"][0], 8);
}

// Reading back the archive just written inflates the database's pieces on several threads:
// it agrees with the serial reader on a whole archive, and a damaged byte in a middle piece or
// piece lengths that do not match the stream are refused by both, never taken for whole.
TEST_F(Backup, TheDatabaseReadBackInPiecesIsCheckedAsStrictlyAsWhole) {
    const std::string db = out.file("db/tallowbrook.db");
    // Three pieces and a bit, text and noise so that every piece deflates to a different length.
    std::string bytes;
    // Even rounds add 90000 equal letters, odd rounds 70000 bytes of noise: first 'a', then noise,
    // then 'c'. The loop ends at 13u << 20 = 13631488 bytes or just above, which the check below
    // expects to be cut into four pieces.
    for (int i = 0; bytes.size() < 13u << 20; ++i) bytes += i % 2 ? backupNoise(70000, i) : std::string(90000, 'a' + i % 26);
    backupSpit(db, bytes);
    const std::string path = out.file("pieces.zip");
    // writeArchive is called directly, so these bytes need not be a real database. The checks
    // below pass Extract::None, under which its contents are not opened as one.
    auto written = core::writeArchive(path, {{"tallowbrook.db", db}}, core::Manifest{});
    ASSERT_TRUE(written.ok()) << written.error().text();
    ASSERT_EQ(written->dbPieces.size(), 4u);
    tbtest::TempDir work;
    // With `w` the reader knows the piece lengths noted while writing and can inflate the pieces
    // apart. With nullptr it has the archive alone, as for a file that came from elsewhere.
    auto check = [&](const std::string& archive, const core::WrittenArchive* w) {
        auto m = core::verifyArchive(archive, work.path(), core::Extract::None, w);
        return m.ok() ? std::string("ok") : m.error().text();
    };
    EXPECT_EQ(check(path, &*written), "ok");
    EXPECT_EQ(check(path, nullptr), "ok");

    // The database is the first entry: its data follows the local header's name and extra field.
    std::string zip = backupSlurp(path);
    // Zip numbers are little-endian. The casts to unsigned char keep a byte of 0x80 or more from
    // turning negative before the two are joined.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8; };
    // The fixed part of a local header is 30 bytes, with the name's length at offset 26 and the
    // extra field's at 28. "tallowbrook.db" has 14 characters, so without an extra field the data
    // starts at 44.
    const std::size_t data = 30 + u16(26) + u16(28);
    std::string damaged = zip;
    // Skips the first piece and changes 16 bytes halfway through the second. XOR with a value
    // other than zero changes each of them, and the file keeps its length, so the header still
    // fits.
    for (std::size_t k = 0; k < 16; ++k) damaged[data + written->dbPieces[0] + written->dbPieces[1] / 2 + k] ^= 0x5A;
    backupSpit(out.file("damaged.zip"), damaged);
    // One byte goes from the third piece to the second. The sum stays right, so a check of the
    // total alone would let it through.
    core::WrittenArchive moved = *written;
    moved.dbPieces[1] += 1;
    moved.dbPieces[2] -= 1;
    // The last piece is merged into the third, which again keeps the sum but leaves three lengths
    // for four pieces.
    core::WrittenArchive fewer = *written;
    fewer.dbPieces[2] += fewer.dbPieces[3];
    fewer.dbPieces.pop_back();
    const std::string bad = "备份文件无效：条目数据损坏：tallowbrook.db";
    EXPECT_EQ(check(out.file("damaged.zip"), &*written), bad);
    EXPECT_EQ(check(out.file("damaged.zip"), nullptr), bad);
    // The archive itself is whole, as the earlier "ok" without lengths showed. Only the lengths
    // are wrong, and they alone must be enough for a refusal.
    EXPECT_EQ(check(path, &moved), bad);
    EXPECT_EQ(check(path, &fewer), bad);
}

// Each archive is made from a good one by one change; each is refused with its reason and
// leaves nothing staged.
TEST_F(Backup, HostileArchivesAreRefusedWithTheirReason) {
    const std::string base = good();
    const auto entries = backupEntries(base);
    std::string db;
    for (const auto& e : entries)
        if (e.name == "tallowbrook.db") db = e.bytes;
    // Runs `sql` with the sqlite3 program on a new copy of the good database and returns the
    // changed file. The folder's name contains a hash of the statement, so one change does not
    // build on another. The SQL stands in double quotes in the shell, so it must hold no double
    // quote, dollar sign or backtick.
    auto withDb = [&](const std::string& sql) {
        std::string dir = out.file("db-" + std::to_string(std::hash<std::string>{}(sql)));
        backupSpit(dir + "/tallowbrook.db", db);
        std::string cmd = "sqlite3 '" + dir + "/tallowbrook.db' \"" + sql + "\"";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return backupSlurp(dir + "/tallowbrook.db");
    };
    // A change of the entries, then the manifest's checksums made true again unless told.
    struct Case {
        std::string name;
        std::function<void(std::vector<BackupZipEntry>&, Json&)> change;
        std::string error;
        // False where the disagreement between manifest and entries is the very thing tested;
        // making the sums true again would remove it.
        bool fixSums = true;
    };
    // Rebuilds the manifest's file list from the entries, so that a case reaches the check it is
    // about and does not stop at a wrong checksum. Entries given as `zeros` have no bytes in
    // memory and get their sum from a stream.
    auto resum = [&](std::vector<BackupZipEntry>& es, Json& m) {
        m["files"] = Json::array();
        for (const auto& e : es) {
            if (e.name == "manifest.json") continue;
            if (e.zeros) {
                m["files"].push_back({{"path", e.name}, {"size", e.zeros}, {"sha256", backupZerosSha(e.zeros)}});
                continue;
            }
            std::string copy = out.file("resum.bin");
            backupSpit(copy, e.bytes);
            m["files"].push_back({{"path", e.name}, {"size", e.bytes.size()}, {"sha256", backupSha(copy)}});
        }
    };
    auto replaceDb = [](std::vector<BackupZipEntry>& es, const std::string& bytes) {
        for (auto& e : es)
            if (e.name == "tallowbrook.db") e.bytes = bytes;
    };
    // 64u << 20 is 67108864 zero bytes, which deflate to very little.
    const std::string bomb(64u << 20, '\0');
    // `change` edits a copy of the good entries and manifest, and `error` is how the reason must
    // begin after the common prefix. Each case differs from the good archive in one respect, so
    // the reason names the check that caught it.
    const Case cases[] = {
        {"上级路径", [](auto& es, auto&) { es.push_back({"images/../../evil.png", "x"}); }, "条目路径不安全：images/../../evil.png"},
        {"绝对路径", [](auto& es, auto&) { es.push_back({"/etc/evil", "x"}); }, "条目路径不安全：/etc/evil"},
        {"反斜杠", [](auto& es, auto&) { es.push_back({"images\\A1\\x.png", "x"}); }, "条目路径不安全：images\\A1\\x.png"},
        {"链接", [](auto& es, auto&) { es.push_back({"images/A1/link.png", "/etc/passwd", 0120777}); }, "条目是链接：images/A1/link.png"},
        {"命名管道", [](auto& es, auto&) { es.push_back({"images/A1/fifo.png", "", 0010600}); }, "条目不是普通文件：images/A1/fifo.png"},
        {"字符设备", [](auto& es, auto&) { es.push_back({"images/A1/tty.png", "", 0020600}); }, "条目不是普通文件：images/A1/tty.png"},
        {"块设备", [](auto& es, auto&) { es.push_back({"images/A1/disk.png", "", 0060600}); }, "条目不是普通文件：images/A1/disk.png"},
        {"文件夹", [](auto& es, auto&) { es.push_back({"images/A1/folder.png", "", 0040700}); }, "条目不是普通文件：images/A1/folder.png"},
        {"外来条目", [](auto& es, auto&) { es.push_back({"[Content_Types].xml", "<x/>"}); }, "条目路径不安全：[Content_Types].xml"},
        {"校验和不符",
         [](auto& es, auto&) {
             // One bit changes and the size stays, so the checksum is the only thing that can
             // tell.
             for (auto& e : es)
                 if (e.name == "images/A1/p0.png") e.bytes[10] ^= 1;
         },
         "条目校验和与清单不符：images/A1/p0.png", false},
        {"清单未列", [](auto& es, auto&) { es.push_back({"images/A9/x.png", "x"}); }, "条目不在清单中：images/A9/x.png", false},
        {"缺少条目",
         [](auto& es, auto&) { std::erase_if(es, [](const BackupZipEntry& e) { return e.name == "images/A2/p0.png"; }); },
         "清单中的文件不在备份中：images/A2/p0.png", false},
        {"解压炸弹",
         [&](auto& es, auto& m) {
             // The list is made true for all entries first, then the size of this one is lowered
             // to 1000. The entry still inflates to 67108864 bytes, and with fixSums false the lie
             // stays in.
             es.push_back({"images/A1/bomb.png", bomb});
             resum(es, m);
             for (auto& f : m["files"])
                 if (f["path"] == "images/A1/bomb.png") f["size"] = 1000;
         },
         "条目解压后超过清单所记的大小：images/A1/bomb.png", false},
        // Honest bombs: the manifest tells the true size, above what the program takes in.
        {"诚实的炸弹", [](auto& es, auto&) { es.push_back({"images/A1/bomb.png", "", 0100600, std::uint64_t{1} << 30}); },
         "图片超过 5MB：images/A1/bomb.png"},
        {"超过图片上限", [](auto& es, auto&) { es.push_back({"images/A1/big.png", "", 0100600, 5242881}); },
         "图片超过 5MB：images/A1/big.png"},
        {"超过附件上限", [](auto& es, auto&) { es.push_back({"attachments/A1/big.pdf", "", 0100600, (20u << 20) + 1}); },
         "附件超过 20MB：attachments/A1/big.pdf"},
        {"声称巨大",
         [&](auto& es, auto& m) {
             // The sums are true except for the database's size, claimed as 2 to the power 50
             // bytes. No such data exists in the archive, so the refusal rests on the claim
             // compared with the free disk space.
             resum(es, m);
             for (auto& f : m["files"])
                 if (f["path"] == "tallowbrook.db") f["size"] = std::uint64_t{1} << 50;
         },
         "解压所需空间超出可用磁盘空间", false},
        {"格式更新", [](auto&, auto& m) { m["format"] = 2; }, "备份格式版本 2 高于本程序支持的版本 1"},
        {"缺少清单", [](auto& es, auto&) { std::erase_if(es, [](const BackupZipEntry& e) { return e.name == "manifest.json"; }); },
         "不是栖簿安备份（缺少 manifest.json）"},
        {"其他压缩包",
         [](auto& es, auto&) {
             // This archive also has a name that climbs upwards, yet the missing manifest must be
             // the reason given: someone who picked an unrelated zip should learn that it is no
             // backup.
             std::erase_if(es, [](const BackupZipEntry& e) { return e.name == "manifest.json"; });
             es.push_back({"../说明.txt", "x"});
             es.push_back({"word/document.xml", "<x/>"});
         },
         "不是栖簿安备份（缺少 manifest.json）"},
        {"清单损坏", [](auto&, auto& m) { m = Json::array({1}); }, "清单 manifest.json 格式不正确", false},
        {"巨大的清单", [](auto&, auto& m) { m["note"] = std::string(65u << 20, ' '); }, "清单 manifest.json 过大"},
        {"嵌套过深的清单",
         [](auto&, auto& m) { m["note"] = Json::parse(std::string(1000, '[') + std::string(1000, ']')); },
         "清单 manifest.json 格式不正确"},
        {"值过多的清单", [](auto&, auto& m) { m["note"] = std::vector<int>(5000000, 0); }, "清单 manifest.json 格式不正确"},
        {"行数不符", [](auto&, auto& m) { m["counts"]["asset"] = 3; }, "数据表 asset 的行数与清单不符"},
        {"缺少数据表", [&](auto& es, auto&) { replaceDb(es, withDb("DROP TABLE stocktake")); }, "数据库缺少数据表 stocktake"},
        {"触发器",
         [&](auto& es, auto&) {
             // Such a trigger would empty the asset table at the first log entry after a restore.
             // The tables and their columns are all as they should be, so only a check for extra
             // objects finds it.
             replaceDb(es, withDb("CREATE TRIGGER wipe AFTER INSERT ON oper_log BEGIN DELETE FROM asset; END"));
         },
         "数据库结构与本程序不符（多出触发器 wipe）"},
        {"大写的触发器",
         [&](auto& es, auto&) {
             // The type in the schema table is rewritten in capitals. SQL compares text with case
             // by default, so a search for 'trigger' alone would pass this one by.
             replaceDb(es, withDb("CREATE TRIGGER wipe AFTER INSERT ON oper_log BEGIN DELETE FROM asset; END; "
                                  "PRAGMA writable_schema=ON; UPDATE sqlite_master SET type = 'TRIGGER' WHERE name = 'wipe'"));
         },
         "数据库结构与本程序不符（多出触发器 wipe）"},
        {"视图代替表",
         [&](auto& es, auto&) {
             // The name asset still exists, so looking for names is not enough; the object must
             // also be a table.
             replaceDb(es, withDb("DROP TABLE asset; CREATE VIEW asset AS SELECT asset_no, 'x' AS name FROM asset_image"));
         },
         "数据库结构与本程序不符（asset 不是表）"},
        {"删除的列", [&](auto& es, auto&) { replaceDb(es, withDb("ALTER TABLE asset DROP COLUMN price")); },
         "数据库结构与本程序不符（表 asset 缺少列 price）"},
        {"多出的列", [&](auto& es, auto&) { replaceDb(es, withDb("ALTER TABLE user ADD COLUMN note TEXT")); },
         "数据库结构与本程序不符（表 user 多出列 note）"},
        {"多出的表", [&](auto& es, auto&) { replaceDb(es, withDb("CREATE TABLE Extra (x)")); }, "数据库结构与本程序不符（多出表 Extra）"},
        {"多出的视图", [&](auto& es, auto&) { replaceDb(es, withDb("CREATE VIEW v AS SELECT 1")); }, "数据库结构与本程序不符（多出视图 v）"},
        {"多出的索引", [&](auto& es, auto&) { replaceDb(es, withDb("CREATE INDEX idx_evil ON asset(name)")); },
         "数据库结构与本程序不符（多出索引 idx_evil）"},
        {"改过的索引",
         [&](auto& es, auto&) {
             // Name, table and column are unchanged and only UNIQUE is new, so the definitions
             // have to be compared and not just the names.
             replaceDb(es, withDb("DROP INDEX idx_log_time; CREATE UNIQUE INDEX idx_log_time ON oper_log(log_time)"));
         },
         "数据库结构与本程序不符（索引 idx_log_time 的定义与本程序不符）"},
        {"完整性检查",
         [&](auto& es, auto&) {
             // An index that no longer matches its table.
             replaceDb(es, withDb("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, "
                                  "'(asset_no)', '(file_path)') WHERE name = 'idx_asset_image_no'"));
         },
         "数据库完整性检查未通过"},
        {"不是数据库", [&](auto& es, auto&) { replaceDb(es, std::string(8192, 'x')); }, "数据库无法打开："},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so that one change does not carry over into the next.
        auto es = entries;
        Json m;
        backupManifestOf(es, m);
        // The order matters: the change may add or remove entries, the sums are then taken from
        // what is there, and the finished manifest goes into its entry last.
        c.change(es, m);
        if (c.fixSums) resum(es, m);
        backupPutManifest(es, m);
        const std::string path = out.file("hostile.zip");
        backupWriteZip(path, es);
        auto r = core::StageBackup(s(), path);
        ASSERT_FALSE(r.ok());
        // rfind with position 0 asks whether the text begins with the expected reason. The rest
        // may vary, such as the detail after the colon when the database cannot be opened.
        EXPECT_EQ(r.error().text().rfind("备份文件无效：" + c.error, 0), 0u) << r.error().text();
        EXPECT_FALSE(fs::exists(core::restorePlaces(f.dataDir()).staged));
    }
    backupSpit(out.file("garbage.zip"), "PK not really a zip");
    auto r = core::StageBackup(s(), out.file("garbage.zip"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "备份文件无效：不是有效的 zip 文件");
    // After all the refusals the live store still holds A1 and A2.
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "2");
}

TEST_F(Backup, RetentionKeepsExactlyKeep) {
    tbtest::FixedClock clock({2025, 3, 10, 9, 0, 0});
    // The three settings are the folder, how many backups to keep, and whether a daily one is
    // taken.
    ASSERT_TRUE(core::SaveBackupSettings(s(), {out.file("auto"), 3, false}).ok());
    // A zip file whose name is not that of a backup; pruning must pass it by.
    backupSpit(out.file("auto/别的文件.zip"), "not ours");
    std::vector<std::string> made;
    ASSERT_NO_FATAL_FAILURE(autoBackups(clock, 6, made));
    auto listed = core::ListBackups(s());
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& b : *listed) names.push_back(b.file);
    // Six are made and three kept. The list runs from the newest to the oldest, so made[5] comes
    // first and made[0] to made[2] are gone.
    EXPECT_EQ(names, (std::vector<std::string>{made[5], made[4], made[3]}));
    EXPECT_TRUE(fs::exists(out.file("auto/别的文件.zip")));
}

// Files planted under later names of backups, one not an archive at all and one another
// program's zip, neither push real backups out nor are removed: only our archives count.
TEST_F(Backup, PlantedLaterNamesNeitherPushBackupsOutNorAreRemoved) {
    tbtest::FixedClock clock({2025, 3, 10, 9, 0, 0});
    ASSERT_TRUE(core::SaveBackupSettings(s(), {out.file("auto"), 2, false}).ok());
    // Both names sort after the real ones of 2025. If they counted as backups, a keep of 2 would
    // be used up by them and each real archive would be pruned.
    const std::string notZip = "栖簿安备份_20991231_235959.zip", foreign = "栖簿安备份_20991231_235958.zip";
    backupSpit(out.file("auto/" + notZip), "not a zip");
    backupWriteZip(out.file("auto/" + foreign), {{"word/document.xml", "<x/>"}});
    std::vector<std::string> made;
    ASSERT_NO_FATAL_FAILURE(autoBackups(clock, 3, made));
    // Of three real backups the last two stay, as if the planted files were not there.
    EXPECT_EQ(tbtest::filesBelow(out.file("auto")), (std::vector<std::string>{made[1], made[2], foreign, notZip}));
}

// A relative backup folder lies in the data folder: one that climbs out of it is refused when
// saved and, found stored, gives the default folder.
TEST_F(Backup, ARelativeBackupFolderStaysInTheDataFolder) {
    // `out` lies outside the data folder, so the relative path to it climbs with "..".
    const std::string climbing = fs::relative(out.file("elsewhere"), f.dataDir()).string();
    // The second path starts with an ordinary folder before it climbs, so looking at the first
    // component alone would not catch it.
    for (const std::string& dir : {climbing, "sub/../../" + climbing, std::string("..")}) {
        SCOPED_TRACE(dir);
        auto saved = core::SaveBackupSettings(s(), {dir, 30, false});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().text(), "备份目录为相对路径时须位于数据目录内");
        // Writes the setting directly, past the check in SaveBackupSettings. GetBackupSettings has
        // to judge the stored value again and fall back to the default.
        ASSERT_TRUE(s().SetSetting(core::kBackupDirKey, dir).ok());
        EXPECT_EQ(core::GetBackupSettings(s())->dir, f.dataDir() + "/backups");
    }
    auto inside = core::SaveBackupSettings(s(), {"sub/backups/", 30, false});
    ASSERT_TRUE(inside.ok()) << inside.error().text();
    EXPECT_EQ(inside->dir, f.dataDir() + "/sub/backups");
    // The setting keeps the relative form without its trailing slash, while the caller is given
    // the absolute path.
    EXPECT_EQ(*s().GetSetting(core::kBackupDirKey), "sub/backups");
    EXPECT_FALSE(fs::exists(out.file("elsewhere")));
}

// The archive's backup folder and last saved backup name places on the machine it was made
// on: after a restore both are this installation's, and the next automatic backup writes
// and prunes only in this installation's folder.
TEST_F(Backup, ARestoreKeepsThisInstallationsBackupFolder) {
    // The folder the archive's own settings point at. Nothing may be written or removed there
    // after the restore.
    const std::string escaped = out.file("escaped");
    const std::string planted = escaped + "/栖簿安备份_20250101_000000.zip";
    const struct {
        const char* name;
        // `theirs` is set in the store the archive is made from and `mine` in this one before the
        // restore; `folder` is where later backups must go. An empty `mine` means that no folder
        // is set, so the default applies.
        std::string theirs, mine, folder;
    } cases[] = {
        {"绝对路径", escaped, out.file("mine"), out.file("mine")},
        {"上级路径", fs::relative(escaped, f.dataDir()).string(), "", f.dataDir() + "/backups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = out.file("theirs.zip");
        fs::remove(archive);
        {
            tbtest::StoreFixture other;
            backupAddAsset(other.store(), "NEW1", 1);
            ASSERT_TRUE(other.store().SetSetting(core::kBackupDirKey, c.theirs).ok());
            ASSERT_TRUE(other.store().SetSetting(core::kBackupKeepKey, "1").ok());
            ASSERT_TRUE(other.store().SetSetting(core::kBackupLastKey, planted).ok());
            ASSERT_TRUE(core::CreateBackup(other.store(), archive).ok());
        }
        // An archive of ours in the archive's folder, which its keep of 1 would prune.
        fs::create_directories(escaped);
        fs::copy_file(archive, planted, fs::copy_options::overwrite_existing);
        f.reopen();
        // Clears what the previous round left, above all the keep of 1 that came with its archive.
        tbtest::execSql(s(), "DELETE FROM setting WHERE key LIKE 'backup.%'");
        if (!c.mine.empty()) {
            ASSERT_TRUE(s().SetSetting(core::kBackupDirKey, c.mine).ok());
        }
        auto staged = core::StageBackup(s(), archive);
        ASSERT_TRUE(staged.ok()) << staged.error().text();
        auto r = core::RestoreStaged(s(), staged->id);
        ASSERT_TRUE(r.ok()) << r.error().text();
        f.reopen();
        EXPECT_EQ(tbtest::queryRows(s(), "SELECT asset_no FROM asset"), (tbtest::Rows{{"NEW1"}}));
        // With no folder of its own, the store must have neither row after the restore: not the
        // folder from the archive and not its last saved backup.
        tbtest::Rows places;
        if (!c.mine.empty()) places.push_back({"backup.dir", c.mine});
        EXPECT_EQ(tbtest::queryRows(s(), "SELECT key, value FROM setting WHERE key IN ('backup.dir', 'backup.last')"),
                  places);
        EXPECT_EQ(core::GetBackupSettings(s())->dir, c.folder);
        EXPECT_FALSE(core::LastSavedBackup(s()).has_value());
        for (int i = 0; i < 2; ++i) {
            auto made = core::AutoBackup(s());
            ASSERT_TRUE(made.ok()) << made.error().text();
            EXPECT_EQ(made->path, c.folder + "/" + made->file);
        }
        // Two backups were made and one is left. The archive's keep of 1 has come across with the
        // data, though its folder has not.
        EXPECT_EQ(tbtest::filesBelow(c.folder).size(), 1u);
        EXPECT_EQ(tbtest::filesBelow(escaped), std::vector<std::string>{fs::path(planted).filename().string()});
        fs::remove_all(c.folder);
    }
}

// Files the manifest lists but no row names are checked and left out of the restored data.
TEST_F(Backup, ARestoreExtractsOnlyTheFilesTheRowsName) {
    const std::string base = good();
    auto es = backupEntries(base);
    Json m;
    backupManifestOf(es, m);
    // No row names either file, but the manifest gets their true size and checksum. The archive
    // therefore passes its checks, and only the choice of files to extract can leave them out.
    for (const char* extra : {"images/A9/unnamed.png", "attachments/A9/unnamed.pdf"}) {
        BackupZipEntry e{extra, backupNoise(3000, 9)};
        backupSpit(out.file("extra.bin"), e.bytes);
        m["files"].push_back({{"path", e.name}, {"size", e.bytes.size()}, {"sha256", backupSha(out.file("extra.bin"))}});
        es.push_back(std::move(e));
    }
    ASSERT_NO_FATAL_FAILURE(restoreMade(es, m, "unnamed.zip"));
    // These are the pictures that the three rows name; A9 appears nowhere.
    EXPECT_EQ(tbtest::filesBelow(s().ImageDir()), (std::vector<std::string>{"A1/p0.png", "A1/p1.png", "A2/p0.png"}));
    EXPECT_EQ(tbtest::filesBelow(f.dataDir() + "/attachments"), std::vector<std::string>{});
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset_image"), "3");
}

// The snapshot fails the check every backup makes of itself (a trigger someone added with
// another tool, which a restore would refuse): the call answers why and no archive is left.
TEST_F(Backup, ABackupThatFailsItsOwnCheckAnswersWhyAndLeavesNoFile) {
    backupAddAsset(s(), "A1", 1);
    // The trigger does nothing when it runs. Being in the schema is enough for the check to fail.
    tbtest::execSql(s(), "CREATE TRIGGER stamp AFTER INSERT ON oper_log BEGIN SELECT 1; END");
    auto r = core::CreateBackup(s(), out.file("checked.zip"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "备份文件无效：数据库结构与本程序不符（多出触发器 stamp）");
    EXPECT_EQ(tbtest::filesBelow(out.path()), std::vector<std::string>{});
    // The work folder in the data folder has to go as well, not just the archive that was begun.
    EXPECT_EQ(tbtest::workLeft(f.dataDir()), std::vector<std::string>{});

    ASSERT_TRUE(core::SaveBackupSettings(s(), {out.file("auto"), 30, false}).ok());
    auto automatic = core::AutoBackup(s());
    ASSERT_FALSE(automatic.ok());
    EXPECT_EQ(tbtest::filesBelow(out.file("auto")), std::vector<std::string>{});
    // The reason for a failed automatic backup is also stored as a setting, in the same words as a
    // manual backup returns.
    EXPECT_EQ(*s().GetSetting(core::kBackupFailureKey), "备份文件无效：数据库结构与本程序不符（多出触发器 stamp）");
}

// A daily backup is due again on each later day, and taken once on it.
TEST_F(Backup, TheDailyBackupIsTakenOnceOnEachLaterDay) {
    // One minute before midnight: 30 seconds later it is still 10 March, and 90 seconds later it
    // is the 11th.
    tbtest::FixedClock clock({2025, 3, 10, 23, 59, 0});
    ASSERT_TRUE(core::SaveBackupSettings(s(), {out.file("auto"), 30, true}).ok());
    auto names = [&] {
        auto listed = core::ListBackups(s());
        EXPECT_TRUE(listed.ok());
        std::vector<std::string> out;
        for (const auto& b : *listed) out.push_back(b.file);
        return out;
    };
    core::DailyBackupIfDue(s());
    clock.advanceSeconds(30);
    core::DailyBackupIfDue(s());
    EXPECT_EQ(names(), std::vector<std::string>{"栖簿安备份_20250310_235900.zip"});
    clock.advanceSeconds(60);  // 2025-03-11 00:00:30
    core::DailyBackupIfDue(s());
    core::DailyBackupIfDue(s());
    // 12 and 13 March pass without a call. One backup is taken for the 14th and the missed days
    // are not made up for.
    clock.set({2025, 3, 14, 8, 0, 0});
    core::DailyBackupIfDue(s());
    EXPECT_EQ(names(), (std::vector<std::string>{"栖簿安备份_20250314_080000.zip", "栖簿安备份_20250311_000030.zip",
                                                 "栖簿安备份_20250310_235900.zip"}));
    // Only the date is kept, which is what decides whether another backup is due.
    EXPECT_EQ(*s().GetSetting(core::kBackupLastDailyKey), "2025-03-14");
}

// What the folder holds besides good archives: one that cannot be read is listed with why,
// in its place by name; a folder or a file not named as a backup is not listed.
TEST_F(Backup, AnUnreadableArchiveIsListedWithItsError) {
    tbtest::FixedClock clock({2025, 3, 10, 9, 0, 0});
    ASSERT_TRUE(core::SaveBackupSettings(s(), {out.file("auto"), 30, false}).ok());
    auto made = core::AutoBackup(s());
    ASSERT_TRUE(made.ok()) << made.error().text();
    backupSpit(out.file("auto/栖簿安备份_20250311_090000.zip"), "PK not really a zip");
    // A folder whose name fits the pattern exactly, so the listing has to look at the type as
    // well.
    fs::create_directories(out.file("auto/栖簿安备份_20250312_090000.zip"));
    // The name begins like a backup but goes on after ".zip", so the whole name has to match.
    backupSpit(out.file("auto/栖簿安备份_20250313_090000.zip.bak"), "x");
    auto listed = core::ListBackups(s());
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 2u);
    const core::BackupInfo& bad = (*listed)[0];
    EXPECT_EQ(bad.file, "栖簿安备份_20250311_090000.zip");
    EXPECT_EQ(bad.path, out.file("auto/栖簿安备份_20250311_090000.zip"));
    // The 19 characters written above. The size comes from the file, so it is known even when the
    // archive cannot be read.
    EXPECT_EQ(bad.size, 19);
    // Stays empty although the file's name contains a time: the name is not used as a substitute.
    EXPECT_EQ(bad.createdAt, "");
    EXPECT_EQ(bad.error, "备份文件无效：不是有效的 zip 文件");
    EXPECT_EQ((*listed)[1].file, made->file);
    EXPECT_EQ((*listed)[1].error, "");
    EXPECT_EQ((*listed)[1].createdAt, "2025-03-10 09:00:00");
}

// Everything a child writes stops at the limit, as on a full disk.
std::string backupWithFileLimit(rlim_t bytes, const std::function<std::string()>& body) {
    // The limit is set in a child because a process without privileges cannot raise a hard limit
    // again, and later tests would be bound by it. With SIGXFSZ ignored, a write past the limit
    // fails with EFBIG instead of ending the process. `body` returns an empty string when all is
    // well.
    return tbtest::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("setrlimit failed");
        return body();
    }, false);
}

TEST_F(Backup, AFullDiskLeavesNoPartialArchiveAndAFullDiskWhileRestoringLeavesTheOldData) {
    // Each picture has 400000 bytes of noise and is stored without deflating, so the archive must
    // cross the limit of 300000.
    backupAddAsset(s(), "A1", 3, 400000);
    EXPECT_EQ(backupWithFileLimit(300000, [&] {
        auto r = core::CreateBackup(s(), out.file("full.zip"));
        if (r.ok()) return std::string("the backup succeeded");
        // This is the wording for EFBIG, so it shows that the limit stopped the backup and not
        // some other fault on the way.
        if (r.error().text().find("：文件过大") == std::string::npos) return "unexpected: " + r.error().text();
        return std::string();
    }), "");
    EXPECT_EQ(tbtest::filesBelow(out.path()), std::vector<std::string>{});
    EXPECT_EQ(tbtest::workLeft(f.dataDir()), std::vector<std::string>{});

    // Made and staged without a limit, so that in the next child the restore is what runs out of
    // room.
    ASSERT_TRUE(core::CreateBackup(s(), out.file("whole.zip")).ok());
    auto staged = core::StageBackup(s(), out.file("whole.zip"));
    ASSERT_TRUE(staged.ok()) << staged.error().text();
    // Added after the archive was made. A count of 2 afterwards means the old data is still there,
    // while a restore would have left 1.
    backupAddAsset(s(), "A2", 0);
    EXPECT_EQ(backupWithFileLimit(300000, [&] {
        auto r = core::RestoreStaged(s(), staged->id);
        if (r.ok()) return std::string("the restore succeeded");
        // Unpacking fails before the swap, so the store must still be open for the program to
        // carry on.
        if (!s().Database().handle()) return std::string("the store was closed");
        return std::string();
    }), "");
    EXPECT_FALSE(fs::exists(core::restorePlaces(f.dataDir()).incoming));
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "2");
    EXPECT_EQ(tbtest::queryText(s(), "PRAGMA integrity_check"), "ok");
}

TEST_F(Backup, AFolderThatCannotBeWrittenFailsTheBackupAndLeavesNothing) {
    backupAddAsset(s(), "A1", 1);
    // A plain file stands where a folder is needed, so making "file/sub" fails with ENOTDIR.
    // Unlike missing permissions, this also stops a process that runs as root.
    backupSpit(out.file("file"), "x");
    auto r = core::CreateBackup(s(), out.file("file/sub/b.zip"));
    ASSERT_FALSE(r.ok());
    // The message names the folder that could not be made and not the archive.
    EXPECT_NE(r.error().text().find(out.file("file/sub") + "：不是目录"), std::string::npos) << r.error().text();
    EXPECT_EQ(tbtest::filesBelow(out.path()), std::vector<std::string>{"file"});
}

// A kill at each step of a restore: the next start finds the old data or the new, whole.
TEST_F(Backup, AKillAtAnyStepOfARestoreLeavesTheOldOrTheNewDataWhole) {
    backupAddAsset(s(), "OLD", 2);
    const std::string archive = out.file("new.zip");
    {
        tbtest::StoreFixture other;  // the backup's own data
        backupAddAsset(other.store(), "NEW1", 1);
        backupAddAsset(other.store(), "NEW2", 1);
        ASSERT_TRUE(core::CreateBackup(other.store(), archive).ok());
    }
    // core::Store::Open finds its data through this variable, so it has to name this test's folder
    // once the other store is done.
    setenv("TALLOWBROOK_DATA_DIR", f.dataDir().c_str(), 1);
    const std::string oldFiles = "OLD/p0.png OLD/p1.png";
    // The steps in order, with whether the new data must be found afterwards. The marker is the
    // turning point: killed at "prepared" or "closed", the old data stays; from "marked" on, the
    // next start completes the swap.
    const std::pair<const char*, bool> points[] = {
        {"prepared", false},   {"closed", false},    {"marked", true},           {"old:tallowbrook.db", true},
        {"new:tallowbrook.db", true}, {"old:images", true}, {"new:images", true}, {"old:attachments", true},
        {"new:attachments", true}, {"unmarked", true}};
    for (const auto& [point, isNew] : points) {
        SCOPED_TRACE(point);
        f.reopen();
        auto staged = core::StageBackup(s(), archive);
        ASSERT_TRUE(staged.ok()) << staged.error().text();
        // SIGKILL cannot be caught, so no destructor or cleanup runs in the child and the folder
        // stays exactly as that step left it.
        std::string why = tbtest::runInChild([&, p = std::string(point)] {
            (void)core::RestoreStaged(s(), staged->id, [&](const std::string& at) {
                if (at == p) ::raise(SIGKILL);
            });
            return std::string("not killed");
        }, false);
        EXPECT_NE(why, "") << "the child must die";
        // The child shared this process's hold on the folder's lock: the killed program's is gone.
        f.close();
        // Runs as at a program start, before a store is opened, because it may still move the
        // database file and the folders.
        ASSERT_TRUE(core::finishRestore(f.dataDir()).ok());
        f.reopen();
        EXPECT_EQ(tbtest::queryText(s(), "PRAGMA integrity_check"), "ok");
        auto nos = tbtest::queryRows(s(), "SELECT asset_no FROM asset ORDER BY asset_no");
        std::string files;
        for (const auto& n : tbtest::filesBelow(s().ImageDir())) files += (files.empty() ? "" : " ") + n;
        if (isNew) {
            EXPECT_EQ(nos, (tbtest::Rows{{"NEW1"}, {"NEW2"}}));
            EXPECT_EQ(files, "NEW1/p0.png NEW2/p0.png");
            // The archive was made in another data folder, so the paths in its rows must have been
            // changed to the picture folder here.
            for (const auto& r : tbtest::queryRows(s(), "SELECT file_path FROM asset_image"))
                EXPECT_EQ(r[0].rfind(s().ImageDir() + "/", 0), 0u) << r[0];
            // Back to the old data for the next point.
            (void)s().Close();
            // The log and its index go together with the database. Left behind, they would be
            // taken as belonging to the next file of that name.
            for (const char* x : {"tallowbrook.db", "tallowbrook.db-wal", "tallowbrook.db-shm", "images", "attachments"})
                fs::remove_all(f.dataDir() + "/" + x);
            f.reopen();
            backupAddAsset(s(), "OLD", 2);
        } else {
            EXPECT_EQ(nos, (tbtest::Rows{{"OLD"}}));
            EXPECT_EQ(files, oldFiles);
        }
        EXPECT_EQ(tbtest::workLeft(f.dataDir()), std::vector<std::string>{});
    }
}

// What a crash leaves that the steps alone never show: the old database's write-ahead log,
// left by a program killed with changes not yet in the file (beside the new database it would
// be replayed into it), and a marker whose new database is gone (the old data goes back). Each
// also as an earlier version left it, its work at the top of the data folder.
TEST_F(Backup, AStartFinishesOrUndoesARestoreFromWhatACrashLeft) {
    backupAddAsset(s(), "OLD", 2);
    const std::string archive = out.file("new.zip");
    {
        tbtest::StoreFixture other;
        backupAddAsset(other.store(), "NEW1", 1);
        backupAddAsset(other.store(), "NEW2", 1);
        ASSERT_TRUE(core::CreateBackup(other.store(), archive).ok());
    }
    setenv("TALLOWBROOK_DATA_DIR", f.dataDir().c_str(), 1);
    const std::string d = f.dataDir();
    struct State {
        const char* name;
        const char* point;  // where the restore is killed
        bool oldJournal;    // a change of the old database still only in its log, there
        std::function<void()> then;  // what else happens before the next start
        tbtest::Rows assets;
        std::string files;
    };
    // In the first state the new database is ready, so the restore must go forward and the old log
    // must not touch it. In the second it is lost after the old one was moved aside, so the only
    // whole data is the old.
    const State states[] = {
        {"旧库预写日志", "marked", true, [] {}, {{"NEW1"}, {"NEW2"}}, "NEW1/p0.png NEW2/p0.png"},
        {"新库丢失", "old:tallowbrook.db", false, [&] { fs::remove(core::databasePath(core::restorePlaces(d).incoming)); },
         {{"OLD"}}, "OLD/p0.png OLD/p1.png"},
    };
    struct Run {
        const State* st;
        bool earlier;  // the work where an earlier version put it
    };
    for (const Run run : {Run{&states[0], false}, Run{&states[1], false}, Run{&states[0], true}, Run{&states[1], true}}) {
        const State* st = run.st;
        const bool earlier = run.earlier;
        SCOPED_TRACE(std::string(st->name) + (earlier ? "（旧版位置）" : ""));
        f.reopen();
        auto staged = core::StageBackup(s(), archive);
        ASSERT_TRUE(staged.ok()) << staged.error().text();
        // The hook kills the child as soon as the restore reports the step named by this state.
        std::string why = tbtest::runInChild([&] {
            (void)core::RestoreStaged(s(), staged->id, [&](const std::string& at) {
                if (at == st->point) ::raise(SIGKILL);
            });
            return std::string("not killed");
        }, false);
        EXPECT_NE(why, "") << "the child must die";
        // Closed before the log is made: closing this process's copy of the connection
        // would write the log into the file and remove it.
        f.close();
        if (st->oldJournal) {
            // A second child makes the log, and must die too: closing the connection properly
            // would move the change into the database file. Automatic checkpoints are off for the
            // same reason.
            why = tbtest::runInChild([&] {
                auto db = core::Db::open(core::databaseUri(d));
                if (!db) return db.error().text();
                for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                                        "UPDATE asset SET asset_no = 'GHOST'"})
                    if (auto r = (*db)->exec(sql); !r) return r.error().text();
                ::raise(SIGKILL);
                return std::string("not killed");
            }, false);
            EXPECT_NE(why, "") << "the child must die";
            // Without a filled log the state would prove nothing. If it were replayed into the new
            // database, the assets could no longer read NEW1 and NEW2.
            ASSERT_GT(fs::file_size(d + "/tallowbrook.db-wal"), 0u) << "the log of the old database is there";
        }
        st->then();
        if (earlier) {
            // Moves the work of the killed restore to where an earlier version kept it. Which of
            // the four paths exist depends on the step reached, so missing ones are passed over.
            const core::RestorePlaces now = core::restorePlaces(d), before = core::earlierRestorePlaces(d);
            for (const auto& move : {std::pair{now.staged, before.staged}, std::pair{now.incoming, before.incoming},
                                     std::pair{now.aside, before.aside}, std::pair{now.marker, before.marker}})
                if (fs::exists(move.first)) fs::rename(move.first, move.second);
            // The marker at least must have moved, or the start below would have no restore to
            // find at the earlier places.
            ASSERT_TRUE(fs::exists(before.marker));
        }
        ASSERT_TRUE(core::finishRestore(d).ok());
        f.reopen();
        EXPECT_EQ(tbtest::queryText(s(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(tbtest::queryRows(s(), "SELECT asset_no FROM asset ORDER BY asset_no"), st->assets);
        std::string files;
        for (const auto& n : tbtest::filesBelow(s().ImageDir())) files += (files.empty() ? "" : " ") + n;
        EXPECT_EQ(files, st->files);
        EXPECT_EQ(tbtest::workLeft(d), std::vector<std::string>{});
        // Back to the old data for the next state.
        (void)s().Close();
        for (const char* x : {"tallowbrook.db", "tallowbrook.db-wal", "tallowbrook.db-shm", "images", "attachments"})
            fs::remove_all(d + "/" + x);
        // Removes what may remain in these folders, so the next state starts from the old data
        // alone.
        fs::remove_all(core::restorePlaces(d).incoming);
        fs::remove_all(core::restorePlaces(d).aside);
        f.reopen();
        backupAddAsset(s(), "OLD", 2);
    }
}

// A backup's work folder and a staged archive a crash left, at this version's places and at
// an earlier version's, go at the next start, with the partial archive the work folder's note
// names; the archive's target and the other files beside it stay.
TEST_F(Backup, AStartRemovesTheWorkOfABackupOrARestoreACrashLeftWhereverAVersionPutIt) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier" : "now");
        const std::string d = f.dataDir();
        const core::WorkFolders w = earlier ? core::earlierBackupWorkFolders(d) : core::backupWorkFolders(d);
        const std::string target = out.file("整库.zip");
        // The prefix and six more characters, the form of a folder name from
        // base::makePrivateFolder.
        const std::string work = w.in + "/" + w.prefix + "Ab12Cd";
        tbtest::writeFile(work + "/" + core::kDatabaseFile, "snapshot");
        // The note holds the path of the archive being made. It is how a later start finds the
        // partial file, which lies outside the data folder.
        tbtest::writeFile(work + "/" + core::kBackupTargetNote, target);
        // The partial archive lies beside its target, with a dot before the name and ".part" after
        // it.
        tbtest::writeFile(out.file(".整库.zip.part"), "half an archive");
        tbtest::writeFile(out.file("其他.zip"), "another archive");
        const core::RestorePlaces p = earlier ? core::earlierRestorePlaces(d) : core::restorePlaces(d);
        tbtest::writeFile(p.staged + "/0123456789abcdef/整库.zip", "staged");
        // Without a marker an extracted database is unfinished work, so the start must discard it
        // and not swap it in.
        tbtest::writeFile(p.incoming + "/" + core::kDatabaseFile, "extracted, no marker");
        // The backup's work folder, the staged archive and the incoming folder. The count shows
        // that workLeft sees them at these places, so the empty list below means something.
        ASSERT_EQ(tbtest::workLeft(d).size(), 3u);
        f.close();
        ASSERT_TRUE(core::finishRestore(d).ok());
        f.reopen();
        EXPECT_EQ(tbtest::workLeft(d), std::vector<std::string>{});
        EXPECT_EQ(tbtest::filesBelow(out.path()), std::vector<std::string>{"其他.zip"});
        EXPECT_EQ(tbtest::queryText(s(), "PRAGMA integrity_check"), "ok");
    }
}

// The data swapped in must open as a store and answer a login's query before the old data is
// let go: each damage below, done once everything is in place, puts the old data back.
TEST_F(Backup, ASwappedInDatabaseThatCannotBeProvenIsSwappedBackOut) {
    backupAddAsset(s(), "OLD", 2);
    const std::string archive = out.file("new.zip");
    {
        tbtest::StoreFixture other;
        backupAddAsset(other.store(), "NEW1", 1);
        ASSERT_TRUE(core::CreateBackup(other.store(), archive).ok());
    }
    setenv("TALLOWBROOK_DATA_DIR", f.dataDir().c_str(), 1);
    // The path of the database in use, which after the swap is the new one. The damage is done
    // there.
    const std::string live = f.dataDir() + "/tallowbrook.db";
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string error;
    } cases[] = {
        {"不是数据库", [&] { backupSpit(live, std::string(8192, 'x')); },
         "恢复的数据库无法打开，已保留原数据：数据库连接失败：file is not a database"},
        {"登录读不到密码",
         [&] {
             // The file remains a valid database and opens as one. Only the query for the password
             // fails, so opening alone is not proof enough.
             std::string cmd = "sqlite3 '" + live + "' 'ALTER TABLE user DROP COLUMN password_hash'";
             ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
         },
         "恢复的数据库无法打开，已保留原数据：no such column: password_hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.reopen();
        auto staged = core::StageBackup(s(), archive);
        ASSERT_TRUE(staged.ok()) << staged.error().text();
        // The hook runs the damage after the attachments, the last of the data to be moved in, and
        // before the old data is let go.
        auto r = core::RestoreStaged(s(), staged->id, [&](const std::string& at) {
            if (at == "new:attachments") c.damage();
        });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.error);
        const core::RestorePlaces places = core::restorePlaces(f.dataDir());
        // Swapping back must clear up after itself, so that the next start finds no restore to
        // finish. A log from the new database must not stay beside the old one either.
        for (const std::string& left : {places.incoming, places.aside, places.marker, f.dataDir() + "/tallowbrook.db-wal"})
            EXPECT_FALSE(fs::exists(left)) << left;
        f.reopen();
        EXPECT_EQ(tbtest::queryText(s(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(tbtest::queryRows(s(), "SELECT asset_no FROM asset"), (tbtest::Rows{{"OLD"}}));
        EXPECT_EQ(tbtest::filesBelow(s().ImageDir()), (std::vector<std::string>{"OLD/p0.png", "OLD/p1.png"}));
    }
}

// A database of an earlier version lacks the later tables and indexes, which the store makes
// when it opens it: such a backup restores, and the restored data has them.
TEST_F(Backup, ABackupOfAnEarlierVersionRestoresAndGainsTheLaterSchema) {
    const std::string base = good();
    auto es = backupEntries(base);
    const std::string dir = out.file("older");
    for (const auto& e : es)
        if (e.name == "tallowbrook.db") backupSpit(dir + "/tallowbrook.db", e.bytes);
    // Takes away the later indexes and tables, which gives the schema of an earlier version.
    std::string sql = "DROP INDEX idx_issue_status_date; DROP INDEX idx_asset_no_nocase;";
    for (const char* t : {"maintenance", "asset_extra", "asset_attachment", "stocktake_scan", "stocktake_extra_code"})
        sql += std::string(" DROP TABLE ") + t + ";";
    std::string cmd = "sqlite3 '" + dir + "/tallowbrook.db' '" + sql + " VACUUM'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Json m;
    backupManifestOf(es, m);
    // A manifest of that version has no counts for tables it did not know, so these go too and the
    // counts match the database again.
    for (const char* t : {"maintenance", "asset_extra", "asset_attachment", "stocktake_scan", "stocktake_extra_code"})
        m["counts"].erase(t);
    for (auto& e : es)
        if (e.name == "tallowbrook.db") e.bytes = backupSlurp(dir + "/tallowbrook.db");
    // The database has changed, so its size and checksum in the manifest are set to the new
    // file's. The pictures' entries stay true as they are.
    for (auto& file : m["files"])
        if (file["path"] == "tallowbrook.db") {
            file["size"] = fs::file_size(dir + "/tallowbrook.db");
            file["sha256"] = backupSha(dir + "/tallowbrook.db");
        }
    ASSERT_NO_FATAL_FAILURE(restoreMade(es, m, "older.zip"));
    // One sorted string holds all seven names, so a missing table or index shows up in the
    // comparison.
    EXPECT_EQ(tbtest::queryText(s(), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE name IN "
                                     "('maintenance', 'asset_extra', 'asset_attachment', 'stocktake_scan', "
                                     "'stocktake_extra_code', 'idx_issue_status_date', 'idx_asset_no_nocase') ORDER BY name)"),
              "asset_attachment asset_extra idx_asset_no_nocase idx_issue_status_date maintenance stocktake_extra_code "
              "stocktake_scan");
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "2");
}

// A second copy of the program on the same folder would go on writing into the replaced
// files: the restore is refused while one has the data open, before the work and at the swap.
TEST_F(Backup, ARestoreIsRefusedWhileAnotherCopyHasTheDataOpen) {
    const std::string archive = good();
    // Added after the archive was made: a count of 3 means the data was left alone, 2 that the
    // archive was restored.
    backupAddAsset(s(), "A3", 0);
    auto staged = core::StageBackup(s(), archive);
    ASSERT_TRUE(staged.ok()) << staged.error().text();
    // Opens a second store on the same data folder, standing in for another running copy of the
    // program. The copy lasts as long as the returned pointer, so the scopes below decide when it
    // closes.
    auto otherCopy = [&] {
        setenv("TALLOWBROOK_DATA_DIR", f.dataDir().c_str(), 1);
        auto other = core::Store::Open();
        EXPECT_TRUE(other.ok()) << other.error().text();
        return other ? std::move(*other) : nullptr;
    };
    {
        auto other = otherCopy();
        auto r = core::RestoreStaged(s(), staged->id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), core::kOtherCopyMessage);
        EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "3");
        // The other copy must still be able to read its data after the refusal.
        EXPECT_EQ(tbtest::queryText(*other, "SELECT COUNT(*) FROM asset"), "3");
        // A start meanwhile leaves the other copy's folders alone.
        ASSERT_TRUE(core::finishRestore(f.dataDir()).ok());
    }
    {
        // A copy that starts while the backup is being unpacked stops the swap.
        std::unique_ptr<core::Store> other;
        // No other copy is open when the restore begins, so the first check passes. The copy
        // opened at "prepared" can be caught only by the second check, at the swap.
        auto r = core::RestoreStaged(s(), staged->id, [&](const std::string& at) {
            if (at == "prepared") other = otherCopy();
        });
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), core::kOtherCopyMessage);
        ASSERT_TRUE(other);
        EXPECT_EQ(tbtest::queryText(*other, "SELECT COUNT(*) FROM asset"), "3");
        // By then the backup was already unpacked, so a refusal at this point has to remove that
        // folder.
        EXPECT_FALSE(fs::exists(core::restorePlaces(f.dataDir()).incoming));
        f.reopen();
        EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "3");
    }
    // The other copy closed: the backup restores.
    staged = core::StageBackup(s(), archive);
    ASSERT_TRUE(staged.ok()) << staged.error().text();
    auto r = core::RestoreStaged(s(), staged->id);
    ASSERT_TRUE(r.ok()) << r.error().text();
    f.reopen();
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM asset"), "2");
}

TEST_F(Backup, StartMovesRowsOfACopiedFolderOnceAndLeavesRowsWithoutAFile) {
    backupSpit(s().ImageDir() + "/A1/x.png", "x");
    // "images" occurs twice in this path. Cutting the stored path at the last one would give
    // images/y.png, which does not exist; the right cut gives images/images/y.png.
    backupSpit(s().ImageDir() + "/images/y.png", "y");  // an asset numbered "images"
    backupSpit(f.dataDir() + "/attachments/A1/发票.pdf", "pdf");
    // The rows hold a Unix path, a Windows path with backslashes, a path whose file is not here,
    // and an attachment from another folder.
    tbtest::execSql(s(), "INSERT INTO asset_image (asset_no, file_path, created_at) VALUES "
                         "('A1', '/home/other/.config/Tallowbrook/images/A1/x.png', ''), "
                         "('images', 'C:\\Users\\别人\\Tallowbrook\\images\\images\\y.png', ''), "
                         "('A1', '/home/other/.config/Tallowbrook/images/A1/gone.png', ''); "
                         "INSERT INTO asset_attachment (asset_no, file_name, file_path, created_at) VALUES "
                         "('A1', '发票.pdf', '/old/attachments/A1/发票.pdf', '')");
    auto n = core::migrateFilePaths(s());
    ASSERT_TRUE(n.ok());
    // Two pictures and one attachment. The row for gone.png is not counted, and the check below
    // finds its old path unchanged.
    EXPECT_EQ(*n, 3);
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT file_path FROM asset_image ORDER BY id"),
              (tbtest::Rows{{s().ImageDir() + "/A1/x.png"}, {s().ImageDir() + "/images/y.png"},
                            {"/home/other/.config/Tallowbrook/images/A1/gone.png"}}));
    EXPECT_EQ(tbtest::queryText(s(), "SELECT file_path FROM asset_attachment"), f.dataDir() + "/attachments/A1/发票.pdf");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT action, target FROM oper_log"),
              (tbtest::Rows{{"迁移图片路径", "2 张图片，1 个附件"}}));
    // The paths are right by now, so a second run changes no row and adds no log entry.
    EXPECT_EQ(*core::migrateFilePaths(s()), 0);
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM oper_log"), "1");
}

// Sixteen threads commit pairs of rows while backups are taken: each backup's database is
// intact and holds every pair whole or not at all.
TEST_F(Backup, ABackupWhileSixteenThreadsWriteIsConsistent) {
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                auto w = s().Write();
                // A transaction that could not begin is skipped, and the loop goes on with the
                // next number.
                if (!w.begun()) continue;
                // Both rows go in with one statement inside one transaction, so a snapshot that
                // shows a single half has been torn.
                auto st = s().Database().prepare("INSERT INTO department (name, sort) VALUES (?, 1), (?, 2)");
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Counted only after the commit succeeded, because the main thread waits for pairs
                // that are really in the database.
                if (st && st->bindAll(name + "a", name + "b").run() && w.commit()) ++committed;
            }
        });
    // Every backup is taken while the writers are under way, with some pairs already in.
    while (committed < 16) std::this_thread::yield();
    std::vector<std::string> archives;
    for (int k = 0; k < 3; ++k) {
        archives.push_back(out.file("b" + std::to_string(k) + ".zip"));
        auto r = core::CreateBackup(s(), archives.back());
        EXPECT_TRUE(r.ok()) << r.error().text();
    }
    // The writers are stopped and joined before the archives are examined, so they no longer use
    // the store or these local variables.
    stop = true;
    for (auto& w : writers) w.join();
    for (const auto& a : archives) {
        tbtest::TempDir work;
        // Unpacks the database into `work`, where the store opened below finds it by way of the
        // variable.
        auto m = core::verifyArchive(a, work.path(), core::Extract::Database);
        ASSERT_TRUE(m.ok()) << m.error().text();
        setenv("TALLOWBROOK_DATA_DIR", work.path().c_str(), 1);
        auto snap = core::Store::Open();
        ASSERT_TRUE(snap.ok());
        // For "t3-7a" the query cuts the last letter, adds 'b' and looks for "t3-7b". It counts
        // the names without a partner, and the next query asks the same from the other side.
        EXPECT_EQ(tbtest::queryText(**snap, "SELECT COUNT(*) FROM department WHERE name LIKE 't%a' AND "
                                            "substr(name, 1, length(name) - 1) || 'b' NOT IN (SELECT name FROM department)"),
                  "0");
        EXPECT_EQ(tbtest::queryText(**snap, "SELECT COUNT(*) FROM department WHERE name LIKE 't%b' AND "
                                            "substr(name, 1, length(name) - 1) || 'a' NOT IN (SELECT name FROM department)"),
                  "0");
        EXPECT_GT(m->counts.at("department"), 7);
        (void)(*snap)->Close();
    }
    // Points back to this test's folder, since the temporary ones from the loop are gone.
    setenv("TALLOWBROOK_DATA_DIR", f.dataDir().c_str(), 1);
}

}  // namespace
