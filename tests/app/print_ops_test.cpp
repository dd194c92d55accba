// The print settings and the document barcode through the registry: guards, checks, the
// stored values and the log.
#include <gtest/gtest.h>

#include "core/system/print_settings.h"
#include "label/symbols.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"

namespace {

using core::Json;

class PrintOps : public ::testing::Test {
protected:
    tbtest::AppFixture f;
    void SetUp() override { f.loginAdmin(); }
};

TEST_F(PrintOps, SettingsDefaultToA4WithoutAName) {
    EXPECT_EQ(f.ok("GetPrintSettings"), Json({{"orgName", ""}, {"paper", "A4"}}));
}

TEST_F(PrintOps, SavedSettingsAreTrimmedStoredAndLogged) {
    const std::string forty(40, 'x');
    Json saved = f.ok("SavePrintSettings", {{{"orgName", "  栖簿市第一中学\t"}, {"paper", "A5"}}});
    EXPECT_EQ(saved, Json({{"orgName", "栖簿市第一中学"}, {"paper", "A5"}}));
    EXPECT_EQ(f.ok("GetPrintSettings"), saved);
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT key, value FROM setting WHERE key LIKE 'print.%' ORDER BY key"),
              (tbtest::Rows{{"print.orgName", "栖簿市第一中学"}, {"print.paper", "A5"}}));
    EXPECT_EQ(f.lastLog()["action"], "修改打印设置");
    EXPECT_EQ(f.lastLog()["target"], "栖簿市第一中学，A5 横向");

    // Forty characters, Chinese ones counted as one each, and an empty name are allowed.
    const std::string fortyChinese = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "栖";
        return s;
    }();
    for (const std::string& name : {forty, fortyChinese, std::string("")}) {
        EXPECT_EQ(f.ok("SavePrintSettings", {{{"orgName", name}, {"paper", "A4"}}})["orgName"], name);
        EXPECT_EQ(f.ok("GetPrintSettings")["orgName"], name);
    }
    EXPECT_EQ(f.lastLog()["target"], "（无单位名称），A4 纵向");
}

TEST_F(PrintOps, BadSettingsAreRefusedAndChangeNothing) {
    f.ok("SavePrintSettings", {{{"orgName", "原单位"}, {"paper", "A5"}}});
    const auto logs = f.logRows().size();
    struct Case {
        Json in;
        std::string error;
    } cases[] = {
        {{{"orgName", std::string(41, 'x')}, {"paper", "A4"}}, "单位名称不能超过40个字符"},
        {{{"orgName", "单位"}, {"paper", "a4"}}, "单据纸张无效"},
        {{{"orgName", "单位"}, {"paper", "Letter"}}, "单据纸张无效"},
        {{{"orgName", "单位"}}, "单据纸张无效"},
        {{{"orgName", 7}, {"paper", "A4"}}, tbtest::kArg},
    };
    for (const auto& c : cases) EXPECT_EQ(f.err("SavePrintSettings", Json::array({c.in})), c.error) << c.in.dump();
    EXPECT_EQ(f.logRows().size(), logs);
    EXPECT_EQ(f.ok("GetPrintSettings"), Json({{"orgName", "原单位"}, {"paper", "A5"}}));
}

TEST_F(PrintOps, UnknownStoredPaperReadsAsA4) {
    ASSERT_TRUE(f.store().SetSetting(core::kPrintPaperKey, "B5").ok());
    EXPECT_EQ(f.ok("GetPrintSettings")["paper"], "A4");
}

TEST_F(PrintOps, EveryUserReadsAndPrintsButOnlyAdministratorsSave) {
    const Json save = Json::array({{{"orgName", "甲"}, {"paper", "A4"}}});
    f.loginOperator();
    EXPECT_EQ(f.ok("GetPrintSettings")["paper"], "A4");
    EXPECT_EQ(f.ok("GenerateDocumentBarcode", {"LY-2026-0001"}), *label::DocumentBarcodeDataURL("LY-2026-0001"));
    EXPECT_EQ(f.err("SavePrintSettings", save), tbtest::kAdmin);
    f.ok("Logout");
    EXPECT_EQ(f.err("GetPrintSettings"), tbtest::kLogin);
    EXPECT_EQ(f.err("SavePrintSettings", save), tbtest::kLogin);
    EXPECT_EQ(f.err("GenerateDocumentBarcode", {"LY-2026-0001"}), tbtest::kLogin);
}

TEST_F(PrintOps, DocumentBarcodeAnswersThePngOrTheReasonAndLogsNothing) {
    const auto logs = f.logRows().size();
    EXPECT_EQ(f.ok("GenerateDocumentBarcode", {"CZ-2026-0007"}).get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(f.err("GenerateDocumentBarcode", {""}), "条码内容不能为空");
    EXPECT_EQ(f.err("GenerateDocumentBarcode", {"领用-1"}), "条码内容只能包含英文字母、数字和常用符号");
    EXPECT_EQ(f.err("GenerateDocumentBarcode", {3}), tbtest::kArg);
    EXPECT_EQ(f.logRows().size(), logs);
}

}  // namespace
