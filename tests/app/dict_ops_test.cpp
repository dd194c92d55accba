/*
 * Exercises the category, department and label template operations through the registry, covering
 * who may call them, what they store and what they log. Arguments travel as a list, so a record is
 * first wrapped in a one-element array. Changes are checked by reading back through the operations
 * or directly by SQL, and by comparing the newest log row. Refused calls are checked by comparing
 * the number of log rows before and after.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/sql_rows.h"

using core::Json;
using tbtest::Rows;

namespace {

using tbtest::kLogin;
using tbtest::kAdmin;


// Without the wrapping, a braced list of key and value pairs would become an object, which the
// registry refuses as an argument list.
Json arg(Json v) { return Json::array({std::move(v)}); }

Json adminLog(const std::string& action, const std::string& target) {
    return {{"action", action}, {"target", target}, {"userName", "管理员甲"}, {"role", "管理员"}};
}

}  // namespace

TEST(DictOps, GuardsReadingNeedsALoginChangingAnAdministrator) {
    tbtest::AppFixture f;
    const char* ops[] = {"GetCategories", "GetDepartments", "SaveCategory", "DeleteCategory",
                         "SaveDepartment", "DeleteDepartment", "GetLabelTemplate", "SaveLabelTemplate"};
    // No arguments are passed, so the login error also shows that the session is checked before
    // the arguments are.
    for (const char* op : ops) EXPECT_EQ(f.err(op), kLogin) << op;
    f.loginOperator();
    EXPECT_EQ(f.ok("GetCategories").size(), 6u);
    EXPECT_EQ(f.ok("GetDepartments").size(), 7u);
    EXPECT_EQ(f.ok("GetLabelTemplate")["width"], 50);
    // Taken after the operator's login, so rows written by logging in do not disturb the
    // comparison below.
    std::size_t logs = f.logRows().size();
    EXPECT_EQ(f.err("SaveCategory", arg({{"name", "新"}})), kAdmin);
    EXPECT_EQ(f.err("DeleteCategory", {1}), kAdmin);
    EXPECT_EQ(f.err("SaveDepartment", arg({{"name", "新"}})), kAdmin);
    EXPECT_EQ(f.err("DeleteDepartment", {1}), kAdmin);
    EXPECT_EQ(f.err("SaveLabelTemplate", arg({{"width", 50}, {"height", 30}, {"fontSize", 9}})), kAdmin);
    EXPECT_EQ(f.logRows().size(), logs);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM category"), "6");
}

TEST(DictOps, SaveAndDeleteAreLogged) {
    tbtest::AppFixture f;
    f.loginAdmin();
    EXPECT_EQ(f.ok("SaveCategory", arg({{"name", "  服务器 "}, {"enabled", true}})), Json(nullptr));
    // The log keeps the name as typed, spaces included, while the stored category is trimmed. The
    // six initial categories make the new one id 7 and sort 7.
    EXPECT_EQ(f.lastLog(), adminLog("保存资产分类", "  服务器 "));
    Json cats = f.ok("GetCategories");
    EXPECT_EQ(cats.back().dump(), R"({"id":7,"name":"服务器","sort":7,"enabled":true})");
    EXPECT_EQ(f.err("SaveCategory", arg({{"name", "服务器"}})), "同名记录已存在");
    // Without an id a save adds a record, so the repeated name above was a duplicate. With id 7 it
    // updates that record, and keeping its own name is no conflict.
    EXPECT_EQ(f.ok("SaveCategory", arg({{"id", 7}, {"name", "服务器"}, {"enabled", false}})), Json(nullptr));
    EXPECT_EQ(f.ok("GetCategories").back()["enabled"], false);
    EXPECT_EQ(f.ok("DeleteCategory", {7}), Json(nullptr));
    EXPECT_EQ(f.lastLog(), adminLog("删除资产分类", "ID 7"));
    EXPECT_EQ(f.err("DeleteCategory", {7}), "记录不存在");

    EXPECT_EQ(f.ok("SaveDepartment", arg({{"name", "研发部"}, {"enabled", true}})), Json(nullptr));
    EXPECT_EQ(f.lastLog(), adminLog("保存部门", "研发部"));
    // Assets refer to a department by name, not by id. This row makes the new department, id 8
    // after the seven initial ones, count as in use, so deleting it is refused.
    tbtest::execSql(f.store(),
                    "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, status, "
                    "created_at, updated_at) VALUES ('ZC-2024-0001', '笔记本', '电子设备', '研发部', '张三', "
                    "'2024-01-01', 5000, '在用', 'x', 'x')");
    EXPECT_EQ(f.err("DeleteDepartment", {8}), "该名称已被资产使用，不能删除，可改为停用");
    // Renaming a department must also rewrite the name held by its assets, or they would point at
    // a department that no longer exists.
    EXPECT_EQ(f.ok("SaveDepartment", arg({{"id", 8}, {"name", "产品研发部"}, {"enabled", true}})), Json(nullptr));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT dept FROM asset"), "产品研发部");
    EXPECT_EQ(f.lastLog(), adminLog("保存部门", "产品研发部"));
    // Moving the only asset elsewhere releases the department, so the same delete now succeeds.
    tbtest::execSql(f.store(), "UPDATE asset SET dept = '行政部'");
    EXPECT_EQ(f.ok("DeleteDepartment", {8}), Json(nullptr));
    EXPECT_EQ(f.lastLog(), adminLog("删除部门", "ID 8"));
    // Failures log nothing.
    std::size_t logs = f.logRows().size();
    EXPECT_EQ(f.err("SaveDepartment", arg({{"name", " "}})), "名称不能为空");
    EXPECT_EQ(f.err("DeleteDepartment", {12345}), "记录不存在");
    EXPECT_EQ(f.logRows().size(), logs);
}

TEST(LabelTemplateOps, SaveValidatesLogsTheSizeAndReadsBack) {
    tbtest::AppFixture f;
    f.loginAdmin();
    Json t = {{"width", 62.6}, {"height", 20.4}, {"fontSize", 12}, {"showName", true}, {"showDept", false},
              {"showOwner", true}, {"showPrice", false}, {"showDate", true}, {"title", "  "}};
    // Rounding applies to the log text only: 62.6 by 20.4 is logged as 63×20mm, yet the template
    // reads back with its fractions. A blank title is replaced by the default one.
    EXPECT_EQ(f.ok("SaveLabelTemplate", arg(t)), Json(nullptr));
    EXPECT_EQ(f.lastLog(), adminLog("保存标签模板", "63×20mm"));
    EXPECT_EQ(f.ok("GetLabelTemplate").dump(),
              R"({"width":62.6,"height":20.4,"fontSize":12,"showName":true,"showDept":false,"showOwner":true,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})");
    t["width"] = 200.0;  // integral numbers come back without a decimal point
    // With width 200 this sits on the upper width limit and the lower height limit, which shows
    // both limits are inclusive.
    t["height"] = 15;
    t["title"] = "资产标签";
    f.ok("SaveLabelTemplate", arg(t));
    EXPECT_EQ(f.lastLog(), adminLog("保存标签模板", "200×15mm"));
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT value FROM setting WHERE key = 'label_template'"),
              R"({"width":200,"height":15,"fontSize":12,"showName":true,"showDept":false,"showOwner":true,"showPrice":false,"showDate":true,"title":"资产标签"})");
    std::size_t logs = f.logRows().size();
    t["width"] = 19.9;
    EXPECT_EQ(f.err("SaveLabelTemplate", arg(t)), "标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）");
    t["width"] = 50;
    // The width was put back in range so that the font size check is reached. Size is checked
    // first: the empty record below has both a zero size and a zero font, and reports the size.
    t["fontSize"] = 25;
    EXPECT_EQ(f.err("SaveLabelTemplate", arg(t)), "字号需在 6 至 24 之间");
    // Missing keys are zero values, so an empty record is out of range.
    EXPECT_EQ(f.err("SaveLabelTemplate", arg(Json::object())),
              "标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）");
    EXPECT_EQ(f.logRows().size(), logs);
    // The title of the last accepted save is still there, so none of the refused ones overwrote
    // the template.
    EXPECT_EQ(f.ok("GetLabelTemplate")["title"], "资产标签");
}
