/*
 * Opens stores on real files in temporary folders and checks what they leave on disk, in the
 * database and in error messages. The tests go from finding the data folder and building the
 * database URI, through connection settings, schema and seeding, to settings, the log and its
 * cleanup, failing opens and use after closing. Most go through a fixture that owns an open store;
 * those about the folder or a failing open set the environment variable themselves, directly or
 * through openAt(). That variable and the working directory belong to the whole process, so tests
 * that change them have to put them back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/ledger/label_template.h"
#include "core/store/store.h"
#include "support/child_process.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tbtest::Rows;

namespace {

using tbtest::readFile;
using tbtest::writeFile;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    // Takes the names a test will change. One changed through set() without being listed here is
    // not restored.
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            // The optional keeps "not set" apart from "set to nothing", a difference the folder
            // tests depend on. The value is copied at once because a later setenv may invalidate
            // the pointer from getenv.
            saved_.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    // Runs also when an ASSERT leaves the test early, so the next test finds the old environment.
    ~EnvGuard() {
        for (auto& [n, v] : saved_) {
            // The final 1 lets setenv overwrite what the test has put there.
            if (v) setenv(n.c_str(), v->c_str(), 1);
            else unsetenv(n.c_str());
        }
    }
    static void set(const char* n, const std::string& v) { setenv(n, v.c_str(), 1); }
    static void unset(const char* n) { unsetenv(n); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Builds a database file with the given statements, independently of the store.
void makeDatabase(const std::string& path, const std::string& sql) {
    sqlite3* h = nullptr;
    // In a helper an ASSERT returns from the helper alone; the calling test carries on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &h), SQLITE_OK);
    char* msg = nullptr;
    int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "");
    // SQLite allocates the message, so it must be freed with its own function; a null pointer, as
    // left by a successful call, is accepted.
    sqlite3_free(msg);
    sqlite3_close(h);
}

// Sets the variable just for the time of the open. The result is returned either way, so tests of
// failing opens can use it too.
base::Result<std::unique_ptr<core::Store>> openAt(const std::string& dir) {
    setenv("TALLOWBROOK_DATA_DIR", dir.c_str(), 1);
    auto s = core::Store::Open();
    unsetenv("TALLOWBROOK_DATA_DIR");
    return s;
}

// Compared as text, not as parsed JSON: the order of the fields, the spacing and the way numbers
// are written all count.
const char* const kDefaultTemplateJson =
    R"({"width":50,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})";

}  // namespace

TEST(DataDirectory, EnvironmentValueIsUsedExactlyAsSet) {
    EnvGuard env({"TALLOWBROOK_DATA_DIR"});
    tbtest::TempDir tmp;
    // Not trimmed and not made absolute: a relative name with a trailing space is a folder
    // of exactly that name under the working directory.
    auto cwd = fs::current_path();
    // Moving into the temporary folder makes the relative name resolve there instead of in the
    // directory the tests were started from.
    fs::current_path(tmp.path());
    EnvGuard::set("TALLOWBROOK_DATA_DIR", "data dir ");
    auto dir = core::ResolveDataDir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, "data dir ");
    auto s = core::Store::Open();
    fs::current_path(cwd);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ((*s)->DataDir(), "data dir ");
    EXPECT_EQ((*s)->ImageDir(), "data dir /images");
    // Looks through the absolute path, which proves that the relative name, trailing space
    // included, was taken from the working directory.
    EXPECT_TRUE(fs::is_regular_file(tmp.file("data dir /tallowbrook.db")));
    EXPECT_TRUE(fs::is_directory(tmp.file("data dir /images")));
    EXPECT_TRUE((*s)->Close().ok());
}

TEST(DataDirectory, MissingParentsAreCreatedWithMode0700WhateverTheUmask) {
    tbtest::TempDir tmp;
    std::string dir = tmp.file("a/b/c");
    // With umask 022 a folder created with the usual 0777 would end up as 0755, so 0700 has to be
    // asked for explicitly. The mask holds for the whole process and is restored right after the
    // open, before an assertion can leave the test.
    const mode_t old = ::umask(022);
    auto s = openAt(dir);
    ::umask(old);
    ASSERT_TRUE(s.ok()) << s.error().text();
    // Includes the parents a and a/b, which must not be wider open than the data folder itself.
    for (const std::string& p : {tmp.file("a"), tmp.file("a/b"), dir, dir + "/images"}) {
        struct stat st{};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
        // The mask removes the file type bits, leaving the permissions to compare.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_TRUE(fs::is_regular_file(dir + "/tallowbrook.db"));
}

TEST(DataDirectory, WithoutTheVariableThePerUserFolderIsUsed) {
    EnvGuard env({"TALLOWBROOK_DATA_DIR", "XDG_CONFIG_HOME", "HOME"});
    tbtest::TempDir tmp;
    // nullopt unsets a variable and "" sets it to nothing; the cases show that both lead on to the
    // next choice. The order is the data variable, then XDG_CONFIG_HOME, then .config below HOME.
    struct Case {
        std::optional<std::string> dataDir, xdg, home;
        std::string want;
    } cases[] = {
        {std::nullopt, tmp.file("xdg"), tmp.file("home"), tmp.file("xdg") + "/Tallowbrook"},
        {"", tmp.file("xdg"), tmp.file("home"), tmp.file("xdg") + "/Tallowbrook"},
        {"", std::nullopt, tmp.file("home"), tmp.file("home") + "/.config/Tallowbrook"},
        {"", "", tmp.file("home"), tmp.file("home") + "/.config/Tallowbrook"},
        // A relative XDG value is not a valid configuration folder.
        {"", "relative/xdg", tmp.file("home"), tmp.file("home") + "/.config/Tallowbrook"},
    };
    for (const auto& c : cases) {
        // Runs for all three variables in every case, so nothing set by the previous case remains.
        auto apply = [](const char* n, const std::optional<std::string>& v) {
            if (v) EnvGuard::set(n, *v);
            else EnvGuard::unset(n);
        };
        apply("TALLOWBROOK_DATA_DIR", c.dataDir);
        apply("XDG_CONFIG_HOME", c.xdg);
        apply("HOME", c.home);
        auto dir = core::ResolveDataDir();
        ASSERT_TRUE(dir.ok()) << c.want;
        EXPECT_EQ(*dir, c.want);
    }

    // The loop only resolved names; this opens a store to show that Open() comes to the same
    // folder and creates it.
    EnvGuard::set("TALLOWBROOK_DATA_DIR", "");
    EnvGuard::set("XDG_CONFIG_HOME", tmp.file("xdg"));
    auto s = core::Store::Open();
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ((*s)->DataDir(), tmp.file("xdg") + "/Tallowbrook");
    EXPECT_TRUE(fs::is_regular_file(tmp.file("xdg/Tallowbrook/tallowbrook.db")));
    EXPECT_TRUE(fs::is_directory(tmp.file("xdg/Tallowbrook/images")));
    EXPECT_TRUE((*s)->Close().ok());
}

TEST(DataDirectory, UnresolvableFolderFailsTheOpen) {
    EnvGuard env({"TALLOWBROOK_DATA_DIR", "XDG_CONFIG_HOME", "HOME"});
    EnvGuard::unset("TALLOWBROOK_DATA_DIR");
    EnvGuard::unset("XDG_CONFIG_HOME");
    EnvGuard::unset("HOME");
    // Both calls must fail: the resolving by itself, and the open that depends on it.
    EXPECT_FALSE(core::ResolveDataDir().ok());
    auto s = core::Store::Open();
    ASSERT_FALSE(s.ok());
    // The message is a prefix followed by the cause's text, and the cause stays available
    // separately without the prefix.
    EXPECT_EQ(s.error().text(), "无法定位数据目录：neither $XDG_CONFIG_HOME nor $HOME are defined");
    // Stops here on null, because the next line follows the pointer.
    ASSERT_NE(s.error().cause(), nullptr);
    EXPECT_EQ(s.error().cause()->text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
}

TEST(DatabaseUri, EscapesWhatWouldChangeHowTheFileOpensAndKeepsBackslashesAsTheyAre) {
    // In a URI "?" starts the parameters, "#" the fragment and "%" an escape, so all three are
    // encoded. A "%41" in a folder name becomes "%2541", which SQLite decodes back to "%41" and
    // not to "A". A path that begins with two slashes gets two more in front; otherwise "server"
    // would be read as the URI's host. One trailing slash is absorbed, so no double slash appears
    // before the file name.
    struct Case {
        std::string dir, uri;
    } cases[] = {
        {"/tmp/tb", "file:/tmp/tb/tallowbrook.db"},
        {"/tmp/tb/", "file:/tmp/tb/tallowbrook.db"},
        // A backslash is an ordinary character of a file name, not a separator.
        {R"(/tmp/a\b)", "file:/tmp/a%5Cb/tallowbrook.db"},
        {R"(C:\Users\li\Tallowbrook)", "file:C:%5CUsers%5Cli%5CTallowbrook/tallowbrook.db"},
        {"relative/dir", "file:relative/dir/tallowbrook.db"},
        {"/tmp/a?mode=ro#frag%41", "file:/tmp/a%3fmode=ro%23frag%2541/tallowbrook.db"},
        {R"(/tmp/x\?y#z%5C)", "file:/tmp/x%5C%3fy%23z%255C/tallowbrook.db"},
        {"//server/share", "file:////server/share/tallowbrook.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(core::databaseUri(c.dir), c.uri) << c.dir;
}

TEST(DatabaseUri, AFolderWithABackslashInItsNameOpensWithTheDatabaseInsideIt) {
    tbtest::TempDir tmp;
    // The backslash stands inside, first and last, and around "..", where reading it as a
    // separator would lead to a different folder.
    for (const char* name : {R"(a\b)", R"(\lead)", R"(trail\)", R"(x\..\y)"}) {
        std::string dir = tmp.file(name);
        auto s = openAt(dir);
        ASSERT_TRUE(s.ok()) << name << ": " << s.error().text();
        // A write shows that the database can be used, beyond the open having succeeded.
        EXPECT_TRUE((*s)->SetSetting("k", "v").ok()) << name;
        EXPECT_TRUE(fs::is_regular_file(dir + "/tallowbrook.db")) << name;
        EXPECT_TRUE(fs::is_directory(dir + "/images")) << name;
        EXPECT_TRUE((*s)->Close().ok());
    }
    // Nothing landed where the backslashes read as separators would point.
    EXPECT_FALSE(fs::exists(tmp.file("a")));
    EXPECT_FALSE(fs::exists(tmp.file("lead")));
    EXPECT_FALSE(fs::exists(tmp.file("trail")));
    EXPECT_FALSE(fs::exists(tmp.file("y")));
    EXPECT_FALSE(fs::exists(tmp.file("x")));
}

TEST(DatabaseUri, QueryCharactersInTheFolderNameStayPartOfThePath) {
    tbtest::TempDir tmp;
    // Unescaped, the path would end at "x", and mode=ro would become a parameter asking for a
    // read-only connection.
    std::string dir = tmp.file("x?mode=ro#y");
    auto s = openAt(dir);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_TRUE((*s)->SetSetting("k", "v").ok());  // not opened read-only
    EXPECT_TRUE(fs::is_regular_file(dir + "/tallowbrook.db"));
    // This is the file the shortened path would have named.
    EXPECT_FALSE(fs::exists(tmp.file("x")));
    EXPECT_TRUE((*s)->Close().ok());
}

TEST(StoreOpen, ConnectionSettings) {
    tbtest::StoreFixture f;
    // WAL mode is recorded in the database file. The other two settings belong to the connection,
    // so they have to be made at each open; the timeout is in milliseconds, which makes 5000 five
    // seconds.
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(tbtest::queryText(f.store(), "PRAGMA busy_timeout"), "5000");
}

TEST(StoreOpen, SchemaHasEveryTableWithItsColumns) {
    tbtest::StoreFixture f;
    // name, type, not null, default, primary key — as PRAGMA table_info reports them.
    std::map<std::string, Rows> want = {
        {"user",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"username", "TEXT", "1", "NULL", "0"},
          {"password_hash", "TEXT", "1", "NULL", "0"},
          {"name", "TEXT", "1", "NULL", "0"},
          {"role", "TEXT", "1", "'operator'", "0"},
          {"status", "TEXT", "1", "'启用'", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"},
          {"last_login", "TEXT", "1", "''", "0"}}},
        {"asset",
         {{"asset_no", "TEXT", "0", "NULL", "1"},
          {"name", "TEXT", "1", "NULL", "0"},
          {"category", "TEXT", "1", "NULL", "0"},
          {"model", "TEXT", "1", "''", "0"},
          {"brand", "TEXT", "1", "''", "0"},
          {"dept", "TEXT", "1", "NULL", "0"},
          {"owner", "TEXT", "1", "NULL", "0"},
          {"location", "TEXT", "1", "''", "0"},
          {"purchase_date", "TEXT", "1", "NULL", "0"},
          {"price", "REAL", "1", "NULL", "0"},
          {"status", "TEXT", "1", "NULL", "0"},
          {"life_years", "INTEGER", "1", "5", "0"},
          {"residual_rate", "REAL", "1", "5", "0"},
          {"remark", "TEXT", "1", "''", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"},
          {"updated_at", "TEXT", "1", "NULL", "0"}}},
        {"asset_image",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"file_path", "TEXT", "1", "NULL", "0"},
          {"sort", "INTEGER", "1", "0", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"issue_record",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"issue_no", "TEXT", "1", "NULL", "0"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"user_name", "TEXT", "1", "NULL", "0"},
          {"dept", "TEXT", "1", "NULL", "0"},
          {"issue_date", "TEXT", "1", "NULL", "0"},
          {"return_date", "TEXT", "1", "''", "0"},
          {"condition", "TEXT", "1", "''", "0"},
          {"status", "TEXT", "1", "NULL", "0"},
          {"remark", "TEXT", "1", "''", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"stocktake",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"take_no", "TEXT", "1", "NULL", "0"},
          {"name", "TEXT", "1", "NULL", "0"},
          {"scope_type", "TEXT", "1", "NULL", "0"},
          {"scope_value", "TEXT", "1", "''", "0"},
          {"take_date", "TEXT", "1", "NULL", "0"},
          {"plan_qty", "INTEGER", "1", "0", "0"},
          {"real_qty", "INTEGER", "1", "0", "0"},
          {"gain_qty", "INTEGER", "1", "0", "0"},
          {"loss_qty", "INTEGER", "1", "0", "0"},
          {"status", "TEXT", "1", "NULL", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"stocktake_item",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"take_no", "TEXT", "1", "NULL", "0"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"book_qty", "INTEGER", "1", "1", "0"},
          {"real_qty", "INTEGER", "1", "1", "0"},
          {"diff_type", "TEXT", "1", "'正常'", "0"},
          {"diff_note", "TEXT", "1", "''", "0"}}},
        {"disposal",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"disposal_no", "TEXT", "1", "NULL", "0"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"type", "TEXT", "1", "NULL", "0"},
          {"from_dept", "TEXT", "1", "''", "0"},
          {"to_dept", "TEXT", "1", "''", "0"},
          {"from_owner", "TEXT", "1", "''", "0"},
          {"to_owner", "TEXT", "1", "''", "0"},
          {"from_location", "TEXT", "1", "''", "0"},
          {"to_location", "TEXT", "1", "''", "0"},
          {"reason", "TEXT", "1", "''", "0"},
          {"approver", "TEXT", "1", "''", "0"},
          {"disposal_date", "TEXT", "1", "NULL", "0"},
          {"status", "TEXT", "1", "'已执行'", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"depreciation",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"period", "TEXT", "1", "NULL", "0"},
          {"monthly_amount", "REAL", "1", "NULL", "0"},
          {"accumulated", "REAL", "1", "NULL", "0"},
          {"net_value", "REAL", "1", "NULL", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"oper_log",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"log_time", "TEXT", "1", "NULL", "0"},
          {"user_name", "TEXT", "1", "NULL", "0"},
          {"role", "TEXT", "1", "NULL", "0"},
          {"action", "TEXT", "1", "NULL", "0"},
          {"target", "TEXT", "1", "''", "0"},
          {"source", "TEXT", "1", "'本地'", "0"}}},
        {"category",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"name", "TEXT", "1", "NULL", "0"},
          {"sort", "INTEGER", "1", "0", "0"},
          {"enabled", "INTEGER", "1", "1", "0"}}},
        {"department",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"name", "TEXT", "1", "NULL", "0"},
          {"sort", "INTEGER", "1", "0", "0"},
          {"enabled", "INTEGER", "1", "1", "0"}}},
        {"setting", {{"key", "TEXT", "0", "NULL", "1"}, {"value", "TEXT", "1", "NULL", "0"}}},
        {"maintenance",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"maint_no", "TEXT", "1", "NULL", "0"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"start_date", "TEXT", "1", "NULL", "0"},
          {"vendor", "TEXT", "1", "''", "0"},
          {"description", "TEXT", "1", "''", "0"},
          {"cost", "REAL", "1", "0", "0"},
          {"end_date", "TEXT", "1", "''", "0"},
          {"result", "TEXT", "1", "''", "0"},
          {"status", "TEXT", "1", "NULL", "0"},
          {"prior_status", "TEXT", "1", "''", "0"},
          {"asset_stamp", "TEXT", "1", "''", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"asset_extra",
         {{"asset_no", "TEXT", "0", "NULL", "1"},
          {"supplier", "TEXT", "1", "''", "0"},
          {"invoice_no", "TEXT", "1", "''", "0"},
          {"warranty_until", "TEXT", "1", "''", "0"},
          {"updated_at", "TEXT", "1", "NULL", "0"}}},
        {"asset_attachment",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"asset_no", "TEXT", "1", "NULL", "0"},
          {"file_name", "TEXT", "1", "NULL", "0"},
          {"file_path", "TEXT", "1", "NULL", "0"},
          {"size", "INTEGER", "1", "0", "0"},
          {"created_at", "TEXT", "1", "NULL", "0"}}},
        {"stocktake_scan",
         {{"take_no", "TEXT", "1", "NULL", "1"},
          {"asset_no", "TEXT", "1", "NULL", "2"},
          {"scanned_at", "TEXT", "1", "NULL", "0"}}},
        {"stocktake_extra_code",
         {{"id", "INTEGER", "0", "NULL", "1"},
          {"take_no", "TEXT", "1", "NULL", "0"},
          {"code", "TEXT", "1", "NULL", "0"},
          {"kind", "TEXT", "1", "NULL", "0"},
          {"asset_no", "TEXT", "1", "''", "0"},
          {"name", "TEXT", "1", "''", "0"},
          {"dept", "TEXT", "1", "''", "0"},
          {"category", "TEXT", "1", "''", "0"},
          {"scanned_at", "TEXT", "1", "NULL", "0"}}},
    };
    // SQLite creates sqlite_sequence by itself for AUTOINCREMENT, so it is left out of the
    // comparison.
    Rows tables = tbtest::queryRows(
        f.store(),
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
        "ORDER BY name");
    // Equal counts here, together with the check of each expected table below, rule out an
    // additional table: one that is missing would return no columns and fail.
    ASSERT_EQ(tables.size(), want.size());
    for (const auto& [table, cols] : want) {
        // Defaults are reported as SQL text, so a string default keeps its quotes and '' is an
        // empty string, while COALESCE turns "no default" into the word NULL. pk is the position
        // within the primary key, counted from 1, which is why stocktake_scan shows 1 and 2.
        // Ordering by cid makes the order of the columns part of the check.
        Rows got = tbtest::queryRows(
            f.store(), "SELECT name, type, \"notnull\", COALESCE(dflt_value, 'NULL'), pk "
                       "FROM pragma_table_info('" + table + "') ORDER BY cid");
        EXPECT_EQ(got, cols) << table;
    }
    // Every id column counts up without reuse.
    Rows autoinc = tbtest::queryRows(
        f.store(), "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                   "'%id INTEGER PRIMARY KEY AUTOINCREMENT%' ORDER BY name");
    // The pattern is matched against the stored CREATE TABLE text, so a different spelling or
    // spacing there would fail too. The four tables not listed have keys without an id: asset,
    // asset_extra, setting and stocktake_scan.
    EXPECT_EQ(autoinc, (Rows{{"asset_attachment"}, {"asset_image"}, {"category"}, {"department"}, {"depreciation"},
                             {"disposal"}, {"issue_record"}, {"maintenance"}, {"oper_log"}, {"stocktake"},
                             {"stocktake_extra_code"}, {"stocktake_item"}, {"user"}}));
}

TEST(StoreOpen, SchemaHasItsIndexesAndUniqueKeys) {
    tbtest::StoreFixture f;
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text, so the NULL test
    // leaves the ones created by name. The columns are joined in index order, which decides the
    // queries an index can serve.
    Rows indexes = tbtest::queryRows(
        f.store(),
        "SELECT m.name, m.tbl_name, group_concat(i.name, ',') FROM sqlite_master m, "
        "pragma_index_info(m.name) i WHERE m.type = 'index' AND m.sql IS NOT NULL "
        "GROUP BY m.name ORDER BY m.name");
    // The query reports name, table and columns. Whether an index is unique, and its collation,
    // are not part of this comparison.
    EXPECT_EQ(indexes, (Rows{{"idx_asset_attachment_no", "asset_attachment", "asset_no"},
                             {"idx_asset_created", "asset", "created_at,asset_no"},
                             {"idx_asset_image_no", "asset_image", "asset_no"},
                             {"idx_asset_no_nocase", "asset", "asset_no"},
                             {"idx_disposal_asset", "disposal", "asset_no"},
                             {"idx_disposal_number_length", "disposal", "disposal_no"},
                             {"idx_issue_asset", "issue_record", "asset_no,status"},
                             {"idx_issue_record_number_length", "issue_record", "issue_no"},
                             {"idx_issue_status_date", "issue_record", "status,issue_date"},
                             {"idx_log_target", "oper_log", "target"},
                             {"idx_log_time", "oper_log", "log_time"},
                             {"idx_maintenance_asset", "maintenance", "asset_no,status"},
                             {"idx_maintenance_number_length", "maintenance", "maint_no"},
                             {"idx_maintenance_start", "maintenance", "start_date,id"},
                             {"idx_stocktake_number_length", "stocktake", "take_no"},
                             {"idx_take_item_asset", "stocktake_item", "take_no,asset_no"},
                             {"idx_take_item_asset_no", "stocktake_item", "asset_no"},
                             {"idx_take_item_no", "stocktake_item", "take_no"}}));
    // Unique keys (table, columns, collation of the first column).
    Rows unique = tbtest::queryRows(
        f.store(),
        "SELECT m.name, (SELECT group_concat(name, ',') FROM pragma_index_info(l.name)), "
        "(SELECT coll FROM pragma_index_xinfo(l.name) WHERE seqno = 0) "
        "FROM sqlite_master m, pragma_index_list(m.name) l "
        "WHERE m.type = 'table' AND l.\"unique\" = 1 AND l.origin = 'u' ORDER BY m.name");
    // Origin "u" stands for a UNIQUE constraint. NOCASE on username means that "admin" and "Admin"
    // cannot both exist; the other keys begin with a column compared byte by byte.
    EXPECT_EQ(unique, (Rows{{"category", "name", "BINARY"},
                            {"department", "name", "BINARY"},
                            {"depreciation", "asset_no,period", "BINARY"},
                            {"disposal", "disposal_no", "BINARY"},
                            {"issue_record", "issue_no", "BINARY"},
                            {"maintenance", "maint_no", "BINARY"},
                            {"stocktake", "take_no", "BINARY"},
                            {"stocktake_extra_code", "take_no,code", "BINARY"},
                            {"user", "username", "NOCASE"}}));
    // Lists primary keys that have an index of their own. An INTEGER PRIMARY KEY is the row id
    // itself and needs none, so the tables with an id column do not appear.
    Rows primary = tbtest::queryRows(
        f.store(),
        "SELECT m.name, (SELECT group_concat(name, ',') FROM pragma_index_info(l.name)) "
        "FROM sqlite_master m, pragma_index_list(m.name) l "
        "WHERE m.type = 'table' AND l.origin = 'pk' ORDER BY m.name");
    EXPECT_EQ(primary, (Rows{{"asset", "asset_no"}, {"asset_extra", "asset_no"}, {"setting", "key"},
                         {"stocktake_scan", "take_no,asset_no"}}));
}

TEST(StoreOpen, SeedsDictionariesAndTheLabelTemplate) {
    tbtest::StoreFixture f;
    // Read in id order with sort checked beside it, so both the order of insertion and the display
    // numbers, counting from 1, are fixed.
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT name, sort, enabled FROM category ORDER BY id"),
              (Rows{{"电子设备", "1", "1"}, {"办公设备", "2", "1"}, {"家具", "3", "1"},
                    {"车辆", "4", "1"}, {"仪器", "5", "1"}, {"设备", "6", "1"}}));
    EXPECT_EQ(
        tbtest::queryRows(f.store(), "SELECT name, sort, enabled FROM department ORDER BY id"),
        (Rows{{"行政部", "1", "1"}, {"财务部", "2", "1"}, {"综合部", "3", "1"}, {"后勤组", "4", "1"},
              {"信息中心", "5", "1"}, {"工程部", "6", "1"}, {"仓储部", "7", "1"}}));
    // Without a WHERE, so it also shows that a new store holds no other setting.
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT key, value FROM setting"),
              (Rows{{"label_template", kDefaultTemplateJson}}));
    // Ties the constant in the code to the stored text: serialising the default has to give
    // exactly what was seeded.
    EXPECT_EQ(core::mustJSON(core::DefaultLabelTemplate), kDefaultTemplateJson);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM user"), "0");
}

TEST(StoreOpen, ReopeningChangesNothingThatExists) {
    tbtest::StoreFixture f;
    auto& s = f.store();
    // Touches what seeding could disturb: a disabled account, a renamed and disabled category, a
    // department list cut down to one. The log row is dated 2999 so that no cleanup by age can
    // take it.
    tbtest::execSql(s,
                    "INSERT INTO user (username, password_hash, name, role, status, created_at) "
                    "VALUES ('keeper', 'h', '保管员', 'operator', '停用', '2024-01-01 00:00:00');"
                    "UPDATE category SET name = '电脑', enabled = 0 WHERE sort = 1;"
                    "DELETE FROM department WHERE sort > 1;"
                    "INSERT INTO oper_log (log_time, user_name, role, action) "
                    "VALUES ('2999-01-01 00:00:00', 'u', 'r', 'a')");
    ASSERT_TRUE(s.SetSetting("label_template", R"({"width":80})").ok());
    // Asks f for the store on each call, because reopen() comes between the two calls and s was
    // obtained before it.
    auto snapshot = [&] {
        Rows all;
        for (const char* q : {"SELECT * FROM user", "SELECT * FROM category ORDER BY id",
                              "SELECT * FROM department ORDER BY id", "SELECT * FROM setting",
                              "SELECT * FROM oper_log",
                              "SELECT type, name, sql FROM sqlite_master ORDER BY name"}) {
            for (auto& r : tbtest::queryRows(f.store(), q)) all.push_back(r);
            // Marks the end of each query's rows, so a row that moved from one result to the next
            // cannot go unnoticed.
            all.push_back({"--"});
        }
        return all;
    };
    Rows before = snapshot();
    f.reopen();
    EXPECT_EQ(snapshot(), before);
    // One remaining row is enough to stop the seeding: the list is filled when it is empty and is
    // not topped up.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM department"), "1");
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT value FROM setting WHERE key = 'label_template'"),
              R"({"width":80})");
}

TEST(StoreOpen, EmptiedDictionariesAndAMissingTemplateAreSeededAgain) {
    tbtest::StoreFixture f;
    // The unrelated setting keeps the table from being empty, so the template can come back only
    // if its own key is looked for.
    tbtest::execSql(f.store(),
                    "DELETE FROM category; DELETE FROM department; DELETE FROM setting;"
                    "INSERT INTO setting (key, value) VALUES ('other', 'x')");
    f.reopen();
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT name, sort, enabled FROM category ORDER BY id"),
              (Rows{{"电子设备", "1", "1"}, {"办公设备", "2", "1"}, {"家具", "3", "1"},
                    {"车辆", "4", "1"}, {"仪器", "5", "1"}, {"设备", "6", "1"}}));
    // AUTOINCREMENT: the new rows do not reuse the old ids.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT MIN(id) FROM category"), "7");
    // All seven are back, in contrast to the test above, where one department was left and stayed
    // alone.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM department"), "7");
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT key, value FROM setting ORDER BY key"),
              (Rows{{"label_template", kDefaultTemplateJson}, {"other", "x"}}));
}

TEST(StoreOpen, StoredTemplateSurvivesEveryRestart) {
    tbtest::StoreFixture f;
    // 62.5 and the Chinese title would reveal a template that was parsed and written again in
    // another form.
    const std::string custom =
        R"({"width":62.5,"height":40,"fontSize":12,"showName":false,"showDept":true,"showOwner":true,"showPrice":true,"showDate":false,"title":"仓库标签"})";
    ASSERT_TRUE(f.store().SetSetting("label_template", custom).ok());
    // Several restarts in a row, so a change that takes effect only at a later start is caught as
    // well.
    for (int i = 0; i < 3; ++i) {
        f.reopen();
        EXPECT_EQ(*f.store().GetSetting("label_template"), custom);
    }
}

TEST(Settings, MissingKeyIsEmptyAndSetReplaces) {
    tbtest::StoreFixture f;
    auto v = f.store().GetSetting("never_set");
    // A missing key counts as success with an empty value, so a caller cannot tell it from a key
    // stored as empty.
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, "");
    ASSERT_TRUE(f.store().SetSetting("k", "one").ok());
    ASSERT_TRUE(f.store().SetSetting("k", "两").ok());
    EXPECT_EQ(*f.store().GetSetting("k"), "两");
    // One row after two writes shows that the second replaced the first.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM setting WHERE key = 'k'"), "1");
    // A value is bound, never pasted into the statement.
    ASSERT_TRUE(f.store().SetSetting("q'k", "it's; DROP TABLE setting").ok());
    EXPECT_EQ(*f.store().GetSetting("q'k"), "it's; DROP TABLE setting");
}

TEST(Settings, FailuresComeBackAsErrors) {
    tbtest::StoreFixture f;
    // Removing the table makes both the read and the write fail in SQLite itself, whose message is
    // passed on with no prefix.
    tbtest::execSql(f.store(), "DROP TABLE setting");
    auto v = f.store().GetSetting("label_template");
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().text(), "no such table: setting");
    auto st = f.store().SetSetting("k", "v");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "no such table: setting");
}

TEST(WriteLog, StoresTheRowStampedByTheClock) {
    tbtest::StoreFixture f;
    tbtest::FixedClock clock({2024, 3, 9, 8, 5, 7});
    // An empty source is stored as 本地, the same as when the argument is left out; other values are
    // kept as given.
    f.store().WriteLog("管理员甲", "管理员", "保存部门", "行政部", "");
    // One second makes the first two rows differ, which shows that the time is taken at each call
    // and not once at the open.
    clock.advanceSeconds(1);
    f.store().WriteLog("未登录", "", "登录失败", "用户名或密码错误", "本地");
    f.store().WriteLog("u", "r", "a", "t");  // default source
    f.store().WriteLog("u", "r", "a", "t", "远程");
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT log_time, user_name, role, action, target, "
                                           "source FROM oper_log ORDER BY id"),
              (Rows{{"2024-03-09 08:05:07", "管理员甲", "管理员", "保存部门", "行政部", "本地"},
                    {"2024-03-09 08:05:08", "未登录", "", "登录失败", "用户名或密码错误", "本地"},
                    {"2024-03-09 08:05:08", "u", "r", "a", "t", "本地"},
                    {"2024-03-09 08:05:08", "u", "r", "a", "t", "远程"}}));
}

TEST(WriteLog, AFailingInsertIsIgnored) {
    tbtest::StoreFixture f;
    tbtest::execSql(f.store(), "DROP TABLE oper_log");
    // The call reports nothing back, so the test can judge it just by what still works afterwards.
    f.store().WriteLog("u", "r", "a", "t");
    // The connection is still usable afterwards.
    EXPECT_TRUE(f.store().SetSetting("after", "yes").ok());
    EXPECT_EQ(*f.store().GetSetting("after"), "yes");
}

TEST(CleanupLogs, KeepsExactlyThreeCalendarMonths) {
    // The month goes back by three and the day is kept; days too many run on into the next month.
    // 2023-05-31 becomes February 31, and with 28 days in that month the 3 left over give March 3.
    // In the leap year 2024 it is March 2. 2024-07-31 becomes April 31, hence May 1. January and
    // February go back into the previous year.
    struct Case {
        core::LocalTime now;
        std::string cutoff, justOlder;
    } cases[] = {
        // A day the target month lacks carries over into the next month.
        {{2023, 5, 31, 10, 0, 0}, "2023-03-03 10:00:00", "2023-03-03 09:59:59"},
        {{2024, 5, 31, 10, 0, 0}, "2024-03-02 10:00:00", "2024-03-02 09:59:59"},
        {{2024, 7, 31, 0, 0, 0}, "2024-05-01 00:00:00", "2024-04-30 23:59:59"},
        {{2024, 2, 15, 8, 30, 5}, "2023-11-15 08:30:05", "2023-11-15 08:30:04"},
        {{2024, 1, 31, 23, 59, 59}, "2023-10-31 23:59:59", "2023-10-31 23:59:58"},
        {{2023, 12, 30, 12, 0, 0}, "2023-09-30 12:00:00", "2023-09-30 11:59:59"},
    };
    for (const auto& c : cases) {
        // A new store for each case, so the rows deleted in one do not count in another.
        tbtest::StoreFixture f;
        // The times are fixed-width text, whose alphabetical order is the order in time. The row
        // exactly at the cutoff must stay, so the comparison has to be strictly "earlier than".
        tbtest::execSql(f.store(),
                        "INSERT INTO oper_log (log_time, user_name, role, action) VALUES "
                        "('" + c.cutoff + "', 'u', '', 'exact'), ('" + c.justOlder +
                        "', 'u', '', 'older'), ('2000-01-01 00:00:00', 'u', '', 'ancient'), "
                        "('2999-12-31 23:59:59', 'u', '', 'future')");
        tbtest::FixedClock clock(c.now);
        // The two are the row one second older than the cutoff and the one from 2000.
        EXPECT_EQ(f.store().CleanupLogs(), 2) << c.cutoff;
        EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT action FROM oper_log ORDER BY id"),
                  (Rows{{"exact"}, {"future"}}))
            << c.cutoff;
    }
}

TEST(CleanupLogs, AFailureCountsNothing) {
    tbtest::StoreFixture f;
    tbtest::execSql(f.store(), "DROP TABLE oper_log");
    // The return value is a count and not a result object, so a failed cleanup looks like one that
    // found nothing to delete.
    EXPECT_EQ(f.store().CleanupLogs(), 0);
}

TEST(StoreOpenFailure, DataDirectoryThatIsAFile) {
    tbtest::TempDir tmp;
    writeFile(tmp.file("plain"), "x");
    // The second path runs through the file as if it were a folder.
    for (const std::string& dir : {tmp.file("plain"), tmp.file("plain/sub")}) {
        auto s = openAt(dir);
        ASSERT_FALSE(s.ok()) << dir;
        // rfind with position 0 can match only at the start, so a result of 0 means that the text
        // begins with the prefix.
        EXPECT_EQ(s.error().text().rfind("无法创建数据目录：", 0), 0u) << s.error().text();
        ASSERT_NE(s.error().cause(), nullptr);
        // In both cases the cause names the file in the way, not the folder asked for.
        EXPECT_EQ(s.error().cause()->text(), tmp.file("plain") + "：不是目录");
    }
    EXPECT_EQ(readFile(tmp.file("plain")), "x");
}

TEST(StoreOpenFailure, GarbageDatabaseIsNeverReplaced) {
    std::string longGarbage;
    for (int i = 0; i < 8192; ++i) longGarbage += static_cast<char>('A' + i % 26);
    // The first content is 18 bytes, shorter than SQLite's 100-byte header; the second is 8192
    // bytes, long enough to be read as a header and judged by its contents.
    for (const std::string& content : {std::string("这不是数据库"), longGarbage}) {
        tbtest::TempDir tmp;
        writeFile(tmp.file("tallowbrook.db"), content);
        auto s = openAt(tmp.path());
        ASSERT_FALSE(s.ok());
        // SQLite opens a file without looking into it and notices wrong contents at the first
        // statement, so this is the message of the connecting step and not of the opening one.
        EXPECT_EQ(s.error().text(), "数据库连接失败：file is not a database");
        EXPECT_EQ(readFile(tmp.file("tallowbrook.db")), content);
        // No write-ahead log may appear beside a file that is not a database.
        EXPECT_FALSE(fs::exists(tmp.file("tallowbrook.db-wal")));
        // A second start fails the same way and still leaves the file alone.
        EXPECT_FALSE(openAt(tmp.path()).ok());
        EXPECT_EQ(readFile(tmp.file("tallowbrook.db")), content);
    }
}

TEST(StoreOpenFailure, DatabasePathThatIsAFolder) {
    tbtest::TempDir tmp;
    fs::create_directories(tmp.file("tallowbrook.db"));
    auto s = openAt(tmp.path());
    ASSERT_FALSE(s.ok());
    // Here the opening itself fails, so the prefix differs from the one for a file with wrong
    // contents.
    EXPECT_EQ(s.error().text(), "无法打开数据库：unable to open database file");
}

TEST(StoreOpenFailure, ReadOnlyFolder) {
    // Three read-only situations: nothing there yet, the picture folder there but no database,
    // and a complete data directory from an earlier start.
    for (int stage = 0; stage < 3; ++stage) {
        tbtest::TempDir tmp;
        std::string dir = tmp.file("data");
        fs::create_directories(dir);
        if (stage >= 1) fs::create_directories(dir + "/images");
        // The complete directory comes from a real open, so it has the schema and seeds of a
        // normal start, and is closed before its owner and permissions change.
        if (stage == 2) {
            auto s = openAt(dir);
            ASSERT_TRUE(s.ok()) << s.error().text();
            ASSERT_TRUE((*s)->Close().ok());
            // The earlier start was the user's own: its files are theirs, and theirs alone.
            for (const auto& e : fs::recursive_directory_iterator(dir))
                ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0) << e.path();
        }
        // Read before the folder is locked, for the comparison at the end of this stage.
        std::string before = stage == 2 ? readFile(dir + "/tallowbrook.db") : "";
        // Readable and searchable for everyone, writable by nobody but root.
        fs::permissions(tmp.path(), fs::perms(0755));
        fs::permissions(dir, fs::perms(0555));
        // The child process has its own environment, so the variable set in it does not reach this
        // one. A failed EXPECT in there would not count here either, so the finding travels back
        // as text, with an empty string for success.
        std::string msg = tbtest::runInChild(
            [&]() -> std::string {
                setenv("TALLOWBROOK_DATA_DIR", dir.c_str(), 1);
                auto s = core::Store::Open();
                if (s.ok()) return "the store opened in a read-only folder";
                const std::string& t = s.error().text();
                // Indexed by stage, each failing one step later: the picture folder cannot be
                // created, then the database file cannot be, and at last an existing file opens
                // but the connection cannot be set up.
                const char* want[] = {"无法创建数据目录：", "无法打开数据库：", "数据库连接失败："};
                if (t.rfind(want[stage], 0) != 0) return "unexpected error: " + t;
                return "";
            },
            true);
        EXPECT_EQ(msg, "") << "stage " << stage;
        if (stage == 2) {
            // Stage 2 is the one with a database to lose; it must be the same byte for byte.
            EXPECT_EQ(readFile(dir + "/tallowbrook.db"), before);
        }
        // Makes the folder writable again, since entries cannot be deleted from a read-only one.
        fs::permissions(dir, fs::perms(0755));
    }
}

TEST(StoreOpenFailure, SchemaStatementFailureStopsTheMigration) {
    tbtest::TempDir tmp;
    // A table where an index of the schema belongs.
    makeDatabase(tmp.file("tallowbrook.db"), "CREATE TABLE idx_log_time (x)");
    auto s = openAt(tmp.path());
    ASSERT_FALSE(s.ok());
    // Tables and indexes share one set of names in SQLite, so creating the index fails. The
    // message is a prefix plus SQLite's own text, which the cause holds alone.
    EXPECT_EQ(s.error().text(), "初始化数据库结构失败：there is already a table named idx_log_time");
    ASSERT_NE(s.error().cause(), nullptr);
    EXPECT_EQ(s.error().cause()->text(), "there is already a table named idx_log_time");
    // Statements before the failing one ran, the later ones did not.
    sqlite3* h = nullptr;
    // The failed open returned no store, so the file is examined through SQLite directly.
    ASSERT_EQ(sqlite3_open(tmp.file("tallowbrook.db").c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                       "WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name)",
                       -1, &st, nullptr);
    // An aggregate without GROUP BY returns one row even when nothing matches, so a row is certain
    // if the statement is sound.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Copied into a string before the statement is finalized, because the text belongs to it. The
    // list shows how far the migration came: category, department and setting are absent, and the
    // tables made earlier were not rolled back.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
              "asset,asset_image,depreciation,disposal,idx_log_time,issue_record,oper_log,"
              "stocktake,stocktake_item,user");
    sqlite3_finalize(st);
    sqlite3_close(h);
}

TEST(StoreOpenFailure, SeedFailureIsTheDriversErrorUnwrapped) {
    tbtest::TempDir tmp;
    // The existing table is kept as it is, so the schema step passes and the first use of the
    // absent sort column, in the seeding, is what fails.
    makeDatabase(tmp.file("tallowbrook.db"), "CREATE TABLE category (id INTEGER PRIMARY KEY, name TEXT)");
    auto s = openAt(tmp.path());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "table category has no column named sort");
    // Unlike the schema failure above, this error has neither prefix nor cause.
    EXPECT_EQ(s.error().cause(), nullptr);
}

TEST(StoreClose, CallsAfterCloseFailWithoutTouchingTheHandle) {
    tbtest::TempDir tmp;
    auto s = openAt(tmp.path());
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE((*s)->Close().ok());
    // A second Close() succeeds, so a caller need not remember whether the store is already
    // closed.
    EXPECT_TRUE((*s)->Close().ok());
    auto v = (*s)->GetSetting("label_template");
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error().text(), "数据库已关闭");
    // Reads and writes give the same message, which comes from the store and not from SQLite.
    EXPECT_EQ((*s)->SetSetting("k", "v").error().text(), "数据库已关闭");
    (*s)->WriteLog("u", "r", "a", "t");
    // The two calls that swallow failures do so here as well: WriteLog returns quietly and
    // CleanupLogs counts 0.
    EXPECT_EQ((*s)->CleanupLogs(), 0);
}
