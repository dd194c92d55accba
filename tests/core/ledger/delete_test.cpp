/*
 * Deletes assets through the DeleteAsset operation and checks what disappears, what stays and what
 * blocks the delete. Assets are created with save(), while issue records, stocktake sheets and
 * stray picture rows are inserted by SQL to give each test an exact starting state. Each test
 * starts with an empty ledger and a clock fixed in 2025, so the first asset saved is ZC-2025-0001,
 * the number the SQL and the calls rely on.
 */
#include <gtest/gtest.h>

#include "asset_test_util.h"

namespace assettest {
namespace {

using Delete = LedgerTest;

TEST_F(Delete, RemovesRowsThenFilesAndKeepsHistory) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A"), newImage("b.png", "B")});
    auto a = save(in);
    save(validInput());  // ZC-2025-0002 stays
    // A returned issue does not block the delete, and its record is still there afterwards, naming
    // an asset that no longer exists.
    insertIssue("LY-2025-0001", "ZC-2025-0001", "已归还");

    f.ok("DeleteAsset", args("ZC-2025-0001"));
    EXPECT_EQ(tbtest::queryRows(store(), "SELECT asset_no FROM asset"),
              (tbtest::Rows{{"ZC-2025-0002"}}));
    EXPECT_EQ(count("asset_image"), "0");
    for (const auto& im : a["images"]) EXPECT_FALSE(fs::exists(im["filePath"].get<std::string>()));
    // Only the pictures are removed; the asset's folder stays behind, empty.
    EXPECT_TRUE(fs::is_directory(imageDir() + "/ZC-2025-0001"));
    EXPECT_EQ(listFolder(imageDir() + "/ZC-2025-0001"), std::vector<std::string>{});
    EXPECT_EQ(tbtest::queryRows(store(), "SELECT issue_no, asset_no FROM issue_record"),
              (tbtest::Rows{{"LY-2025-0001", "ZC-2025-0001"}}));
    EXPECT_EQ(f.err("GetAsset", args("ZC-2025-0001")), "资产不存在或已被删除");
}

TEST_F(Delete, RefusedWhileOutOnIssue) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A")});
    auto a = save(in);
    insertIssue("LY-2025-0001", "ZC-2025-0001", "领用中");
    EXPECT_EQ(f.err("DeleteAsset", args("ZC-2025-0001")), "该资产正在领用中，请先办理归还后再删除");
    EXPECT_EQ(count("asset"), "1");
    EXPECT_EQ(count("asset_image"), "1");
    // A refused delete must leave the picture file as well as the rows.
    EXPECT_EQ(readFile(a["images"][0]["filePath"]), "A");

    // Nothing but the status changes, so the open issue is shown to be the sole obstacle.
    tbtest::execSql(store(), "UPDATE issue_record SET status = '已归还'");
    f.ok("DeleteAsset", args("ZC-2025-0001"));
    EXPECT_EQ(count("asset"), "0");
}

// A sheet still being counted keeps its assets; a completed one does not.
TEST_F(Delete, RefusedWhileOnAStocktakeStillBeingCounted) {
    save(validInput());
    tbtest::execSql(store(),
                    "INSERT INTO stocktake (take_no, name, scope_type, take_date, status, created_at) "
                    "VALUES ('PD-2025-0001', '年中盘点', '全部', '2025-03-01', '进行中', '2025-03-01 09:00:00')");
    // The item ties the asset to the sheet, but the status that decides lies on the sheet, which
    // is why the update further down touches only that table.
    tbtest::execSql(store(),
                    "INSERT INTO stocktake_item (take_no, asset_no, book_qty, real_qty, diff_type) "
                    "VALUES ('PD-2025-0001', 'ZC-2025-0001', 1, 0, '正常')");
    EXPECT_EQ(f.err("DeleteAsset", args("ZC-2025-0001")),
              "该资产在未完成的盘点单 PD-2025-0001 中，请先完成盘点");
    EXPECT_EQ(count("asset"), "1");

    tbtest::execSql(store(), "UPDATE stocktake SET status = '已完成'");
    f.ok("DeleteAsset", args("ZC-2025-0001"));
    EXPECT_EQ(count("asset"), "0");
}

TEST_F(Delete, UnknownNumberAndExactMatching) {
    save(validInput());
    EXPECT_EQ(f.err("DeleteAsset", args("ZC-2025-0099")), "资产不存在或已被删除");
    // The leading space is not trimmed, so this counts as another, unknown number.
    EXPECT_EQ(f.err("DeleteAsset", args(" ZC-2025-0001")), "资产不存在或已被删除");
    EXPECT_EQ(count("asset"), "1");
}

// A picture row that names a file outside the image folder (a damaged or hand-edited
// database) never makes a delete remove that file.
TEST_F(Delete, NeverRemovesFilesOutsideTheImageFolder) {
    save(validInput());
    tbtest::TempDir elsewhere;
    writeFile(elsewhere.file("keep.png"), "keep");
    tbtest::execSql(store(), "INSERT INTO asset_image (asset_no, file_path, sort, created_at) "
                             "VALUES ('ZC-2025-0001', '" + elsewhere.file("keep.png") + "', 0, '" +
                                 kNowText + "')");
    // The delete still succeeds and drops the row, although the file it names is left alone.
    f.ok("DeleteAsset", args("ZC-2025-0001"));
    EXPECT_EQ(readFile(elsewhere.file("keep.png")), "keep");
    EXPECT_EQ(count("asset_image"), "0");
}

}  // namespace
}  // namespace assettest
