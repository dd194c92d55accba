// The log action of a saved asset follows the number the input carried: none, or white space
// alone, adds; a number (with any surrounding white space) edits.
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/temp_dir.h"

using core::Json;

namespace {

// Wraps one complete asset record as the argument list. Only the number and the name vary, so
// nothing else can decide between adding and editing.
Json assetInput(const std::string& assetNo, const std::string& name) {
    return Json::array({{{"assetNo", assetNo}, {"name", name}, {"category", "电子设备"}, {"dept", "行政部"},
                         {"owner", "张三"}, {"location", "三楼"}, {"model", "X1"}, {"brand", "联想"},
                         {"purchaseDate", "2025-01-10"}, {"price", 100}, {"status", "在用"},
                         {"lifeYears", 5}, {"residualRate", 5}, {"images", Json::array()}}});
}

}  // namespace

TEST(AssetLog, AddOrEditFollowsTheTrimmedNumber) {
    tbtest::AppFixture f;
    tbtest::FixedClock clock({2025, 3, 1, 9, 0, 0});
    f.loginAdmin();
    // The cases share one ledger and depend on their order: the four blank numbers create 0001 to
    // 0004, and the last two edit 0001 and 0002. The fixed clock supplies the 2025 in the numbers.
    struct Case {
        std::string assetNo, name, action, target;
    } cases[] = {
        {"", "甲", "新增资产", "ZC-2025-0001 甲"},
        {"  ", "乙", "新增资产", "ZC-2025-0002 乙"},
        {"\t", "丙", "新增资产", "ZC-2025-0003 丙"},
        {"\xE3\x80\x80", "丁", "新增资产", "ZC-2025-0004 丁"},  // ideographic space
        {"ZC-2025-0001", "甲改", "修改资产", "ZC-2025-0001 甲改"},
        {" ZC-2025-0002\t", "乙改", "修改资产", "ZC-2025-0002 乙改"},
    };
    for (const auto& c : cases) {
        Json saved = f.ok("SaveAsset", assetInput(c.assetNo, c.name));
        Json last = f.logRows()[0];
        EXPECT_EQ(last["action"], c.action) << Json(c.assetNo).dump();
        EXPECT_EQ(last["target"], c.target) << Json(c.assetNo).dump();
        // The saved record must carry the trimmed number too, so the padded ZC-2025-0002 comes
        // back bare.
        EXPECT_EQ(saved["assetNo"].get<std::string>() + " " + saved["name"].get<std::string>(), c.target);
    }
}
