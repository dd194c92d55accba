// The shared-out integrity check against the faults integrity_check finds: each of its parts
// (quick_check of the whole file, integrity_check of one table) has a fault only it sees.
#include "core/backup/integrity_check.h"

#include <gtest/gtest.h>

#include "core/store/db.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

namespace {

TEST(IntegrityCheck, EveryFaultIsFoundByItsPart) {
    const struct {
        const char* name;
        const char* sql;
        bool ok;
    } cases[] = {
        {"whole", "", true},
        // A table with no index: only quick_check looks at its rows.
        {"NULL in a NOT NULL column",
         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE TABLE plain (a TEXT NOT NULL)' "
         "WHERE name = 'plain'",
         false},
        // quick_check does not compare an index with its table.
        {"index that does not match its table",
         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = replace(sql, '(b)', '(c)') WHERE name = 'wide_b'",
         false},
        {"UNIQUE broken",
         "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX wide_c ON wide(c)' "
         "WHERE name = 'wide_c'",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tbtest::TempDir dir;
        const std::string uri = core::databaseUri(dir.path());
        {
            auto db = core::Db::open(uri);
            ASSERT_TRUE(db.ok());
            ASSERT_TRUE((*db)->exec("CREATE TABLE plain (a TEXT); INSERT INTO plain VALUES (NULL), ('x');"
                                    "CREATE TABLE wide (b TEXT, c TEXT); CREATE INDEX wide_b ON wide(b);"
                                    "CREATE INDEX wide_c ON wide(c);"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                    "INSERT INTO wide SELECT 'b' || i, 'same' FROM n")
                            .ok());
            ASSERT_TRUE((*db)->exec(c.sql).ok());
            ASSERT_TRUE((*db)->close().ok());
        }
        auto r = core::integrityOk(uri);
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, c.ok);
    }
}

}  // namespace
