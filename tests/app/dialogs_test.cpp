#include <gtest/gtest.h>

#include "app/dialogs.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"

namespace {

// The text is the chosen path for Path and the error message for Fail; Cancel ignores it.
struct Answer {
    enum Kind { Path, Cancel, Fail } kind;
    std::string text;
};

// Must run before the chooser is called, since the fake replies with what was loaded beforehand.
void give(tbtest::FakeDialogs& d, const Answer& a) {
    if (a.kind == Answer::Path) d.answer(a.text);
    if (a.kind == Answer::Cancel) d.cancel();
    if (a.kind == Answer::Fail) d.fail(a.text);
}

}  // namespace

TEST(SaveDialog, ChosenPathsAndCancels) {
    // An empty error marks a case that must succeed. The .xlsx ending is matched without regard to
    // case and the user's spelling is kept; any other name gets .xlsx appended, so 台账.xls becomes
    // 台账.xls.xlsx, and a bare xlsx without a dot does not count as an ending. A path of only white
    // space, including the full-width space U+3000, counts as a cancel.
    struct Case {
        Answer answer;
        std::string path;   // expected path, or
        std::string error;  // expected error
    } cases[] = {
        {{Answer::Path, "/home/u/台账"}, "/home/u/台账.xlsx", ""},
        {{Answer::Path, "/home/u/台账.xlsx"}, "/home/u/台账.xlsx", ""},
        {{Answer::Path, "/home/u/台账.XLSX"}, "/home/u/台账.XLSX", ""},
        {{Answer::Path, "/home/u/台账.Xlsx"}, "/home/u/台账.Xlsx", ""},
        {{Answer::Path, "/home/u/台账.xls"}, "/home/u/台账.xls.xlsx", ""},
        {{Answer::Path, "/home/u/xlsx"}, "/home/u/xlsx.xlsx", ""},
        {{Answer::Cancel, ""}, "", "已取消操作"},
        {{Answer::Path, " \t\n"}, "", "已取消操作"},
        {{Answer::Path, "\u3000"}, "", "已取消操作"},
        {{Answer::Fail, "无法打开文件对话框"}, "", "无法打开文件对话框"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.text);
        tbtest::AppFixture f;
        auto d = tbtest::installDialogs(f.app());
        give(*d, c.answer);
        auto r = app::saveExcelPath(f.app(), "资产台账_20250314_093005.xlsx");
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().text();
            EXPECT_EQ(*r, c.path);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), c.error);
        }
        auto calls = d->calls();
        // One recorded call, even after a cancel or failure, shows that the user is not asked a
        // second time.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, "save");
        EXPECT_EQ(calls[0].defaultName, "资产台账_20250314_093005.xlsx");
        EXPECT_EQ(calls[0].title, "保存 Excel 文件");
        ASSERT_EQ(calls[0].filters.size(), 1u);
        EXPECT_EQ(calls[0].filters[0].displayName, "Excel 工作簿 (*.xlsx)");
        EXPECT_EQ(calls[0].filters[0].pattern, "*.xlsx");
    }
}

TEST(OpenDialog, ChosenPathsAndCancels) {
    // Unlike saving, opening returns the chosen path unchanged: a name without an extension gains
    // none, and the filters offered do not restrict what is accepted here. Blank paths still count
    // as a cancel.
    struct Case {
        Answer answer;
        std::string path;
        std::string error;
    } cases[] = {
        {{Answer::Path, "/home/u/导入.xls"}, "/home/u/导入.xls", ""},
        {{Answer::Path, "/home/u/导入"}, "/home/u/导入", ""},
        {{Answer::Path, "/home/u/导入.XLSX"}, "/home/u/导入.XLSX", ""},
        {{Answer::Cancel, ""}, "", "已取消操作"},
        {{Answer::Path, "  "}, "", "已取消操作"},
        {{Answer::Fail, "对话框出错"}, "", "对话框出错"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.text);
        tbtest::AppFixture f;
        auto d = tbtest::installDialogs(f.app());
        give(*d, c.answer);
        auto r = app::openExcelPath(f.app());
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error().text();
            EXPECT_EQ(*r, c.path);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().text(), c.error);
        }
        auto calls = d->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, "open");
        EXPECT_EQ(calls[0].title, "选择 Excel 文件");
        // The order matters, as the workbook filter is expected first and CSV second.
        ASSERT_EQ(calls[0].filters.size(), 2u);
        EXPECT_EQ(calls[0].filters[0].displayName, "Excel 工作簿 (*.xlsx;*.xls)");
        EXPECT_EQ(calls[0].filters[0].pattern, "*.xlsx;*.xls");
        EXPECT_EQ(calls[0].filters[1].displayName, "CSV 文件 (*.csv)");
        EXPECT_EQ(calls[0].filters[1].pattern, "*.csv");
    }
}

// The fake is deliberately not installed here. Both missing pieces must lead to the same ordinary
// error for saving and opening, rather than a crash.
TEST(FileDialogs, UnavailableWithoutShellContextOrDialogs) {
    app::App bare;  // never started: no shell context
    EXPECT_EQ(app::saveExcelPath(bare, "a.xlsx").error().text(), "当前环境不支持文件对话框");
    EXPECT_EQ(app::openExcelPath(bare).error().text(), "当前环境不支持文件对话框");

    tbtest::AppFixture f;  // a shell context without dialogs
    EXPECT_EQ(app::saveExcelPath(f.app(), "a.xlsx").error().text(), "当前环境不支持文件对话框");
    EXPECT_EQ(app::openExcelPath(f.app()).error().text(), "当前环境不支持文件对话框");
}

// Every operation that asks for a file answers a closed dialog with the kind the page tells
// it by; any other failure of a dialog is an error of no kind.
TEST(FileDialogs, AClosedDialogIsAnsweredAsCancelledByEveryOperationThatAsks) {
    const struct {
        const char* name;
        core::Json args;
    } ops[] = {
        {"ExportAssets", tbtest::one(core::Json::object())},
        {"ExportMaintenance", tbtest::one(core::Json::object())},
        {"ExportLogs", tbtest::one(core::Json::object())},
        {"DownloadAssetTemplate", core::Json::array()},
        {"ImportAssets", core::Json::array()},
        {"PreviewImport", tbtest::one(core::Json::object())},
        {"CreateBackup", core::Json::array()},
        {"InspectBackup", core::Json::array()},
        {"AddAssetAttachment", core::Json::array({"ZC-2026-0001"})},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        tbtest::AppFixture f;
        f.loginAdmin();
        auto d = tbtest::installDialogs(f.app());
        d->cancel();
        EXPECT_EQ(f.call(op.name, op.args),
                  core::Json::parse(R"({"ok":false,"error":"已取消操作","kind":"cancelled"})"));
        d->fail("无法打开文件对话框");
        EXPECT_EQ(f.call(op.name, op.args), core::Json::parse(R"({"ok":false,"error":"无法打开文件对话框"})"));
        EXPECT_EQ(d->calls().size(), 2u);
    }
}

TEST(FileDialogs, NoDialogsIsAnErrorOfNoKind) {
    tbtest::AppFixture f;
    f.loginAdmin();
    EXPECT_EQ(f.call("ExportLogs", tbtest::one(core::Json::object())),
              core::Json::parse(R"({"ok":false,"error":"当前环境不支持文件对话框"})"));
}
