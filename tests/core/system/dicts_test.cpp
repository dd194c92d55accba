/*
 * Exercises the two dictionaries, category and department, whose entries assets refer to by name
 * rather than by id. The helpers save and del turn results into text, and idOf and addAsset reach
 * the tables directly. A new store already holds 6 categories and 7 departments, and many expected
 * counts and sort values build on those. Because assets store the name itself, a rename has to be
 * carried into them and a delete has to be refused while the name is in use.
 */
#include <gtest/gtest.h>

#include "core/system/dicts.h"
#include "core/store/store.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using tbtest::Rows;

namespace {

class Dicts : public ::testing::Test {
protected:
    core::Store& s() { return f_.store(); }
    // Id 0 adds an entry; any other id, negative ones included, changes an existing one.
    std::string save(const std::string& kind, std::int64_t id, const std::string& name, bool enabled) {
        core::OptionInput in;
        in.id = id;
        in.name = name;
        in.enabled = enabled;
        auto st = core::SaveOption(s(), kind, in);
        return st.ok() ? "<ok>" : st.error().text();
    }
    std::string del(const std::string& kind, std::int64_t id) {
        auto st = core::DeleteOption(s(), kind, id);
        return st.ok() ? "<ok>" : st.error().text();
    }
    // Gives 0 when the name is not found. Since 0 also means "add" to save, a misspelt name in a
    // test would create an entry instead of changing one.
    std::int64_t idOf(const std::string& table, const std::string& name) {
        auto g = s().Read();
        auto st = s().Database().prepare("SELECT id FROM " + table + " WHERE name = ?");
        st->bindAll(name);
        auto r = st->step();
        return r.ok() && *r ? st->colInt(0) : 0;
    }
    // Inserts the texts without consulting the dictionaries, so an asset can carry a category or
    // department that no entry has.
    void addAsset(const std::string& no, const std::string& category, const std::string& dept) {
        auto g = s().Read();
        auto st = s().Database().prepare(
            "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, "
            "status, created_at, updated_at) VALUES (?, '资产', ?, ?, '张三', '2024-01-01', 1, "
            "'在用', '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
        st->bindAll(no, category, dept);
        EXPECT_TRUE(st->run().ok());
    }
    tbtest::StoreFixture f_;
};

}  // namespace

// The ids and sorts are chosen so that insertion order, id order and sort order all differ. Ids 9
// and 10 share sort 2, so the id decides between them, and the negative sort of 12 comes first.
TEST_F(Dicts, OptionsListEveryEntryBySortThenId) {
    tbtest::execSql(s(), "DELETE FROM category;"
                         "INSERT INTO category (id, name, sort, enabled) VALUES "
                         "(10, 'c', 2, 1), (11, 'a', 1, 0), (9, 'b', 2, 1), (12, 'd', -1, 1)");
    auto items = core::Options(s(), "category");
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(core::Json(*items).dump(),
              R"([{"id":12,"name":"d","sort":-1,"enabled":true},{"id":11,"name":"a","sort":1,"enabled":false},)"
              R"({"id":9,"name":"b","sort":2,"enabled":true},{"id":10,"name":"c","sort":2,"enabled":true}])");
    // An emptied dictionary must still give a JSON array, not null or an error.
    tbtest::execSql(s(), "DELETE FROM department");
    EXPECT_EQ(core::Json(*core::Options(s(), "department")).dump(), "[]");
}

TEST_F(Dicts, UnknownKindIsRefusedBeforeAnyStatement) {
    // The kind must match exactly: "Category" differs only in case, and "asset" is an existing
    // table but not a dictionary. The last text would drop a table if it ever reached a statement.
    for (const char* kind : {"Category", "asset", "", "category; DROP TABLE asset"}) {
        auto items = core::Options(s(), kind);
        ASSERT_FALSE(items.ok());
        EXPECT_EQ(items.error().text(), "不支持的字典类型");
        EXPECT_EQ(save(kind, 0, "名", true), "不支持的字典类型");
        EXPECT_EQ(del(kind, 1), "不支持的字典类型");
        // loadDict has no way to report an error, so an unknown kind looks the same as an empty
        // dictionary.
        EXPECT_TRUE(core::loadDict(s(), kind).empty());
    }
}

// A new entry gets the largest sort plus 1. The seeded categories end at 6, so the two additions
// receive 7 and 8, whether enabled or not.
TEST_F(Dicts, AddingAppendsTrimmedWithTheNextSort) {
    ASSERT_EQ(save("category", 0, "  　服务器\t", true), "<ok>");
    ASSERT_EQ(save("category", 0, "旧设备", false), "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT name, sort, enabled FROM category WHERE sort > 6 ORDER BY sort"),
              (Rows{{"服务器", "7", "1"}, {"旧设备", "8", "0"}}));
    EXPECT_EQ(save("category", 0, "服务器", true), "同名记录已存在");
    // Trimming comes before the duplicate check; otherwise the padded name would slip past as a
    // different text.
    EXPECT_EQ(save("category", 0, " 服务器 ", true), "同名记录已存在");
    // Letter case matters for dictionary names.
    ASSERT_EQ(save("category", 0, "Server", true), "<ok>");
    ASSERT_EQ(save("category", 0, "server", true), "<ok>");
    // Six seeded entries plus the four accepted additions; the two refused duplicates left nothing
    // behind.
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM category"), "10");
    // The largest sort counts, not the number of rows; an empty dictionary starts at 1.
    tbtest::execSql(s(), "UPDATE department SET sort = 40 WHERE name = '财务部'");
    // The largest sort is now 40, so the new entry gets 41 although the table holds only 8 rows.
    ASSERT_EQ(save("department", 0, "研发部", true), "<ok>");
    EXPECT_EQ(tbtest::queryText(s(), "SELECT sort FROM department WHERE name = '研发部'"), "41");
    tbtest::execSql(s(), "DELETE FROM department");
    ASSERT_EQ(save("department", 0, "唯一部门", true), "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT name, sort FROM department"), (Rows{{"唯一部门", "1"}}));
}

// The limit is 30 characters, not bytes: thirty times "部" is 90 bytes and still passes.
TEST_F(Dicts, NameRule) {
    std::string thirty, thirtyOne;
    for (int i = 0; i < 30; ++i) thirty += "部";
    thirtyOne = thirty + "门";
    EXPECT_EQ(save("department", 0, "", true), "名称不能为空");
    // An ideographic space and a no-break space count as blanks too, so nothing is left after
    // trimming.
    EXPECT_EQ(save("department", 0, " \u3000\u00a0 ", true), "名称不能为空");
    EXPECT_EQ(save("department", 0, thirtyOne, true), "名称不能超过 30 个字符");
    EXPECT_EQ(save("department", 0, std::string(31, 'x'), true), "名称不能超过 30 个字符");
    // The padded text has 34 characters and passes only because it is trimmed before it is
    // counted.
    ASSERT_EQ(save("department", 0, "  " + thirty + "  ", true), "<ok>");
    ASSERT_EQ(save("department", 0, std::string(30, 'x'), true), "<ok>");
    // Seven seeded departments plus the two accepted names.
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM department"), "9");
    // The rule applies to changes too, before the entry is looked up.
    EXPECT_EQ(save("department", 99999, "", true), "名称不能为空");
}

// Current assets follow a rename, while issue records, disposals and stocktakes keep the name that
// was valid when they were written.
TEST_F(Dicts, RenameCarriesIntoAssetsOnly) {
    std::int64_t id = idOf("department", "行政部");
    addAsset("ZC-2024-0001", "家具", "行政部");
    addAsset("ZC-2024-0002", "家具", "行政部");
    addAsset("ZC-2024-0003", "行政部", "财务部");  // a category text equal to the old name
    tbtest::execSql(
        s(),
        "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, created_at) "
        "VALUES ('LY-2024-0001', 'ZC-2024-0001', '李四', '行政部', '2024-02-01', '领用中', 'x');"
        "INSERT INTO disposal (disposal_no, asset_no, type, from_dept, to_dept, disposal_date, created_at) "
        "VALUES ('CZ-2024-0001', 'ZC-2024-0002', '调拨', '行政部', '行政部', '2024-02-01', 'x');"
        "INSERT INTO stocktake (take_no, name, scope_type, scope_value, take_date, status, created_at) "
        "VALUES ('PD-2024-0001', '盘点', '按部门', '行政部', '2024-02-01', '进行中', 'x')");
    // One save trims the name, renames the entry, disables it and updates the assets, while the
    // sort value of 1 stays as it was.
    ASSERT_EQ(save("department", id, " 综合行政部 ", false), "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT name, sort, enabled FROM department WHERE id = " + std::to_string(id)),
              (Rows{{"综合行政部", "1", "0"}}));
    // The third asset has the old department name as its category. It must stay as it is, since a
    // department rename may touch only the dept column.
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT asset_no, category, dept FROM asset ORDER BY asset_no"),
              (Rows{{"ZC-2024-0001", "家具", "综合行政部"},
                    {"ZC-2024-0002", "家具", "综合行政部"},
                    {"ZC-2024-0003", "行政部", "财务部"}}));
    EXPECT_EQ(tbtest::queryText(s(), "SELECT dept FROM issue_record"), "行政部");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT from_dept, to_dept FROM disposal"), (Rows{{"行政部", "行政部"}}));
    EXPECT_EQ(tbtest::queryText(s(), "SELECT scope_value FROM stocktake"), "行政部");

    // Categories rename the category column.
    std::int64_t cat = idOf("category", "家具");
    ASSERT_EQ(save("category", cat, "办公家具", true), "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT category, dept FROM asset ORDER BY asset_no"),
              (Rows{{"办公家具", "综合行政部"}, {"办公家具", "综合行政部"}, {"行政部", "财务部"}}));
}

TEST_F(Dicts, RenameToATakenNameChangesNothing) {
    std::int64_t id = idOf("category", "家具");
    addAsset("ZC-2024-0001", "家具", "行政部");
    // Neither the entry nor the assets may change when the new name is taken, so a refusal must
    // not leave a rename half applied.
    EXPECT_EQ(save("category", id, "车辆", true), "同名记录已存在");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT name, enabled FROM category WHERE id = " + std::to_string(id)),
              (Rows{{"家具", "1"}}));
    EXPECT_EQ(tbtest::queryText(s(), "SELECT category FROM asset"), "家具");
}

TEST_F(Dicts, SameNameDisablesWithoutTouchingAssets) {
    std::int64_t id = idOf("category", "家具");
    addAsset("ZC-2024-0001", "家具", "行政部");
    // The trigger fires for each updated asset row, even if the new value equals the old one.
    // Comparing the assets alone could not reveal such a needless update.
    tbtest::execSql(s(), "CREATE TRIGGER asset_touched AFTER UPDATE ON asset BEGIN "
                         "INSERT INTO setting (key, value) VALUES ('touched', 'yes'); END");
    ASSERT_EQ(save("category", id, "家具", false), "<ok>");
    EXPECT_EQ(tbtest::queryRows(s(), "SELECT name, sort, enabled FROM category WHERE id = " + std::to_string(id)),
              (Rows{{"家具", "3", "0"}}));
    EXPECT_EQ(*s().GetSetting("touched"), "");
    // A disabled entry is still listed, and no longer offered by loadDict.
    auto items = *core::Options(s(), "category");
    // The entry has sort 3 and the seeded sorts start at 1, so it sits at index 2.
    EXPECT_EQ(items[2].name, "家具");
    EXPECT_FALSE(items[2].enabled);
    auto names = core::loadDict(s(), "category");
    // The result is an unordered set, so only membership is compared: the five categories that are
    // still enabled.
    EXPECT_EQ(names, (std::unordered_set<std::string>{"电子设备", "办公设备", "车辆", "仪器", "设备"}));
}

TEST_F(Dicts, MissingIdsAreReported) {
    EXPECT_EQ(save("category", 424242, "新名", true), "记录不存在");
    // A negative id is looked up like any other and not taken as a request to add.
    EXPECT_EQ(save("department", -1, "新名", true), "记录不存在");
    EXPECT_EQ(del("category", 424242), "记录不存在");
    // Saving under an unknown id must not fall back to inserting the new name.
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM category WHERE name = '新名'"), "0");
}

// An entry can be deleted only while no asset has its name in the matching column. The message
// points to disabling as the way out for a name in use.
TEST_F(Dicts, DeleteIsRefusedWhileAssetsUseTheName) {
    std::int64_t dept = idOf("department", "工程部");
    addAsset("ZC-2024-0001", "家具", "工程部");
    EXPECT_EQ(del("department", dept), "该名称已被资产使用，不能删除，可改为停用");
    EXPECT_NE(idOf("department", "工程部"), 0);
    // The other kind's column does not count.
    std::int64_t cat = idOf("category", "仪器");
    // Does two jobs: the only asset now has "仪器" as its department, which must not block deleting
    // the category of that name, and it no longer uses "工程部".
    tbtest::execSql(s(), "UPDATE asset SET dept = '仪器'");
    ASSERT_EQ(del("category", cat), "<ok>");
    EXPECT_EQ(idOf("category", "仪器"), 0);
    // Once the asset moved elsewhere, the department goes.
    ASSERT_EQ(del("department", dept), "<ok>");
    EXPECT_EQ(idOf("department", "工程部"), 0);
    EXPECT_EQ(tbtest::queryText(s(), "SELECT COUNT(*) FROM department"), "6");
}

// With the table gone, loadDict gives an empty set while Options reports the database message, so
// only Options lets a caller tell a failure from an empty dictionary.
TEST_F(Dicts, LoadDictNeverFails) {
    EXPECT_EQ(core::loadDict(s(), "department").size(), 7u);
    tbtest::execSql(s(), "DROP TABLE department");
    EXPECT_TRUE(core::loadDict(s(), "department").empty());
    auto items = core::Options(s(), "department");
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().text(), "no such table: department");
}
