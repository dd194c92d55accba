// Names a user stores are shown in lists, on slips and in save dialogs: one holding a
// bidirectional control, a zero-width character or malformed UTF-8 would show other than it
// is stored, so every save refuses it and writes nothing; what Chinese text uses passes.
#include <gtest/gtest.h>

#include <functional>

#include "support/app_fixture.h"
#include "support/sql_rows.h"

using core::Json;

namespace {

using tbtest::one;

// The refusal's end for each kind of character, and a name holding one.
struct Bad {
    // Used in the failure message alone, to tell which of the eight names broke an expectation.
    const char* what;
    // The refusal is the message without its beginning; the test puts Save::field in front, so
    // "名称" and "不能包含双向控制字符" give the full text expected from SaveCategory.
    std::string name, refusal;
};
const Bad kBad[] = {
    {"right-to-left override", "投影\u202Efdp.exe", "不能包含双向控制字符"},
    {"left-to-right isolate", "财务\u2066部", "不能包含双向控制字符"},
    {"pop directional isolate", "财务部\u2069", "不能包含双向控制字符"},
    {"zero-width space", "财务\u200B部", "不能包含不可见字符"},
    {"zero-width joiner", "财务\u200D部", "不能包含不可见字符"},
    {"byte order mark", "\uFEFF财务部", "不能包含不可见字符"},
    {"malformed UTF-8", "财务\xff部", "不是有效的 UTF-8 文本"},
    {"a lead byte cut short", "财务\xe9\x83", "不是有效的 UTF-8 文本"},
};

// One save that stores a name: the call for a name, the field its refusal begins with, and
// the rows it would change.
struct Save {
    const char* op;
    // Builds otherwise valid input around the name, so that the name is the one thing left to
    // refuse.
    std::function<Json(const std::string&)> args;
    // Where the save would change an existing row, rows has to select the name itself; a COUNT(*)
    // is enough only where a save would add a row.
    std::string field, rows;
};

// Gives each test its own application with the administrator logged in and one asset already
// saved, which the calls on an existing asset refer to through its number.
class ShownNames : public testing::Test {
protected:
    // Declared before f, so it is constructed first and destroyed last. Its day, 2025-03-10, keeps
    // the dates used below (2025-03-01 and 2025-03-10) from lying in the future.
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 5}};
    tbtest::AppFixture f;
    std::string no;

    void SetUp() override {
        f.loginAdmin();
        no = f.ok("SaveAsset", one(asset(Json::object())))["assetNo"];
    }

    // A complete, acceptable asset with the given fields laid over it. Without an assetNo it is
    // saved as a new asset; adding one through changes turns it into an edit.
    static Json asset(const Json& changes) {
        Json in = {{"name", "投影仪"}, {"category", "电子设备"}, {"dept", "财务部"}, {"owner", "张三"},
                   {"location", "三楼"}, {"purchaseDate", "2024-01-15"}, {"price", 3000},
                   {"status", "在用"}, {"lifeYears", 5}, {"residualRate", 5}};
        // update() replaces the keys it is given and adds those not yet there, such as model or
        // assetNo; the rest keep their valid values.
        in.update(changes);
        return in;
    }

    std::vector<Save> saves() const {
        // A copy, so that the functions returned hold the number themselves instead of a pointer
        // to this fixture.
        const std::string a = no;
        auto option = [](const std::string& n) { return one({{"id", 0}, {"name", n}, {"enabled", true}}); };
        // Changing toOwner or toLocation here tests the two names a transfer carries. The lambdas
        // below capture transfer by value, because it is gone once saves() returns.
        auto transfer = [a](const Json& changes) {
            Json in = {{"type", "调拨"}, {"assetNo", a}, {"reason", "部门调整"}, {"disposalDate", "2025-03-01"},
                       {"toDept", "行政部"}, {"toOwner", "李四"}, {"toLocation", "二楼"}};
            in.update(changes);
            return one(in);
        };
        // Covers the five asset fields under test, so an edit that got through shows up as well as
        // an added row.
        const std::string assetRows = "SELECT asset_no, name, model, brand, owner, location FROM asset";
        const std::string disposals = "SELECT COUNT(*) FROM disposal";
        return {
            {"SaveCategory", option, "名称", "SELECT name FROM category"},
            {"SaveDepartment", option, "名称", "SELECT name FROM department"},
            {"SaveAsset", [](const std::string& n) { return one(asset({{"name", n}})); }, "资产名称", assetRows},
            {"SaveAsset", [](const std::string& n) { return one(asset({{"model", n}})); }, "规格型号", assetRows},
            {"SaveAsset", [](const std::string& n) { return one(asset({{"brand", n}})); }, "品牌", assetRows},
            {"SaveAsset", [](const std::string& n) { return one(asset({{"owner", n}})); }, "责任人", assetRows},
            {"SaveAsset", [](const std::string& n) { return one(asset({{"location", n}})); }, "存放地点", assetRows},
            {"SaveAsset", [a](const std::string& n) { return one(asset({{"assetNo", a}, {"name", n}})); },
             "资产名称", assetRows},
            {"CreateUser",
             [](const std::string& n) {
                 return one({{"username", "clerk01"}, {"name", n}, {"role", "operator"}, {"password", "Oper1234"}});
             },
             "姓名", "SELECT username, name FROM user"},
            {"UpdateUser",
             [](const std::string& n) {
                 // An edit of an existing account, which leaves the number of users as it is; the
                 // query therefore compares the names.
                 return one({{"id", 1}, {"username", "admin"}, {"name", n}, {"role", "admin"}, {"status", "启用"}});
             },
             "姓名", "SELECT username, name FROM user"},
            {"CreateStocktake",
             [](const std::string& n) {
                 return one({{"name", n}, {"takeDate", "2025-03-10"}, {"scopeType", "全部资产"}});
             },
             "盘点名称", "SELECT COUNT(*) FROM stocktake"},
            {"CreateIssue",
             [a](const std::string& n) {
                 return one({{"assetNo", a}, {"userName", n}, {"dept", "财务部"}, {"issueDate", "2025-03-01"}});
             },
             "领用人", "SELECT COUNT(*) FROM issue_record"},
            {"CreateIssues",
             [a](const std::string& n) {
                 return one({{"assetNos", {a}}, {"userName", n}, {"dept", "财务部"}, {"issueDate", "2025-03-01"}});
             },
             "领用人", "SELECT COUNT(*) FROM issue_record"},
            {"CreateDisposal", [transfer](const std::string& n) { return transfer({{"toOwner", n}}); }, "新责任人",
             disposals},
            {"CreateDisposal", [transfer](const std::string& n) { return transfer({{"toLocation", n}}); }, "存放地点",
             disposals},
            {"CreateDisposal",
             [a](const std::string& n) {
                 return one({{"type", "报废"}, {"assetNo", a}, {"reason", "损坏"}, {"approver", n},
                             {"disposalDate", "2025-03-01"}});
             },
             "审批人", disposals},
            {"SaveAssetExtra", [a](const std::string& n) { return one({{"assetNo", a}, {"supplier", n}}); }, "供应商",
             "SELECT COUNT(*) FROM asset_extra"},
            {"CreateMaintenance",
             [a](const std::string& n) {
                 return one({{"assetNo", a}, {"startDate", "2025-03-01"}, {"vendor", n}, {"description", "不亮"},
                             {"cost", 0}});
             },
             "维修单位", "SELECT COUNT(*) FROM maintenance"},
            {"SavePrintSettings", [](const std::string& n) { return one({{"orgName", n}, {"paper", "A4"}}); },
             "单位名称", "SELECT COUNT(*) FROM setting WHERE key = 'print.orgName'"},
        };
    }
};

// Every save refuses each kind, writes nothing and logs nothing; the refusal comes after every
// check that refused the same input before, and what Chinese text uses is kept.
TEST_F(ShownNames, ThatWouldShowOtherThanStoredAreRefusedAndNothingIsWritten) {
    for (const Save& s : saves()) {
        // Taken once before the eight names are tried: a write let through by one of them also
        // fails the comparisons after it.
        const tbtest::Rows before = tbtest::queryRows(f.store(), s.rows);
        // A count to compare with, not zero, since rows may already be there when the loop begins
        // and the test is about new ones.
        const auto logs = f.logRows().size();
        for (const Bad& b : kBad) {
            EXPECT_EQ(f.err(s.op, s.args(b.name)), s.field + b.refusal) << s.op << " " << s.field << ": " << b.what;
            EXPECT_EQ(tbtest::queryRows(f.store(), s.rows), before) << s.op << " " << s.field << ": " << b.what;
        }
        EXPECT_EQ(f.logRows().size(), logs) << s.op;
    }

    // From here each input has two faults, and the message must be that of the other one. The name
    // holds an override, yet the empty category is what gets reported.
    EXPECT_EQ(f.err("SaveAsset", one(asset({{"name", "投影\u202E仪"}, {"category", ""}}))), "请选择资产分类");
    EXPECT_EQ(f.err("SaveAsset", one(asset({{"owner", "张\u200B三"}, {"price", 0}}))), "采购金额需大于 0");
    // 31 letters and the override make 32 characters, over the limit of 30, so the length is
    // reported first.
    EXPECT_EQ(f.err("SaveCategory", one({{"id", 0}, {"name", std::string(31, 'a') + "\u202E"}, {"enabled", true}})),
              "名称不能超过 30 个字符");
    // The three-character password is short of the minimum of six and is reported before the name.
    EXPECT_EQ(f.err("CreateUser", one({{"username", "clerk01"}, {"name", "文\u202E员"}, {"role", "operator"},
                                       {"password", "123"}})),
              "密码长度需为 6 至 20 位");

    // A middle dot and full-width brackets, an ideograph beyond the basic plane, an ideographic
    // variation sequence, a right-to-left mark (not an override) and Arabic text.
    const std::string kept[] = {"阿依古丽·买买提", "投影仪（备用）", "\U00020BB7野家", "葛\U000E0100城",
                                "a\u200Fb", "مكتب"};
    for (const std::string& n : kept) {
        Json saved = f.ok("SaveAsset", one(asset({{"name", n}, {"owner", n}, {"location", n}})));
        // Comparing with the very strings sent shows that they are stored unchanged, neither
        // stripped nor normalised.
        EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT name, owner, location FROM asset WHERE asset_no = '" +
                                                   saved["assetNo"].get<std::string>() + "'"),
                  (tbtest::Rows{{n, n, n}}));
        // Category names are unique in the database, so the six strings have to differ from one
        // another.
        f.ok("SaveCategory", one({{"id", 0}, {"name", n}, {"enabled", true}}));
    }
    // Finds two of the names by literals in the SQL text, apart from the reading by asset number
    // above.
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM category WHERE name IN ('阿依古丽·买买提', "
                                           "'投影仪（备用）')"),
              "2");
}

}  // namespace
