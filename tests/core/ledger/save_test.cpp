/*
 * Exercises SaveAsset from end to end: the asset row, its picture rows and the picture files on
 * disk. An input without assetNo creates an asset under a generated number; one with a number
 * edits that asset. New files are written before the database transaction and dropped ones are
 * deleted after the commit, so a failed save can leave an extra file but does not lose a stored
 * one. Many tests save, put the number and returned paths into the same input and save again,
 * moving the fake clock when file names must differ.
 */
#include <gtest/gtest.h>

#include "asset_test_util.h"

namespace assettest {
namespace {

using Save = LedgerTest;

// Gives one text per picture: file name, sort and creation time. The folder is cut off so that
// expected values need no data directory path.
std::vector<std::string> imageRows(core::Store& s, const std::string& no) {
    std::vector<std::string> out;
    for (const auto& r : tbtest::queryRows(
             s, "SELECT file_path, sort, created_at FROM asset_image WHERE asset_no = '" + no +
                    "' ORDER BY sort, id"))
        out.push_back(fs::path(r[0]).filename().string() + " " + r[1] + " " + r[2]);
    return out;
}

TEST_F(Save, CreatesTheRowAndReadsItBack) {
    auto a = save(validInput());
    EXPECT_EQ(a["assetNo"], "ZC-2025-0001");
    EXPECT_EQ(a["createdAt"], kNowText);
    EXPECT_EQ(a["updatedAt"], kNowText);
    EXPECT_EQ(a["images"], core::Json::array());
    EXPECT_EQ(a["issued"], false);
    // Selecting * also fixes the order of the columns and how values are stored: the life in years
    // reads back as 5, the residual rate as the real number 5.0.
    auto rows = tbtest::queryRows(store(), "SELECT * FROM asset");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "ZC-2025-0001", "笔记本电脑", "电子设备", "X1 Carbon", "联想", "信息中心",
                           "张三", "三楼机房", "2025-01-10", "6999.5", "在用", "5", "5.0", "备用机",
                           kNowText, kNowText}));
    // The picture folder exists even without pictures.
    EXPECT_TRUE(fs::is_directory(imageDir() + "/ZC-2025-0001"));
}

TEST_F(Save, EditKeepsTheNumberAndCreationTime) {
    auto a = save(validInput());
    clock.advanceSeconds(3600);
    core::Json in = validInput();
    in["assetNo"] = "  ZC-2025-0001 ";
    in["name"] = "旧笔记本";
    in["status"] = "维修";
    // Rounded to two decimals on the way in, so the row holds 10.01.
    in["price"] = 10.005;
    auto b = save(in);
    EXPECT_EQ(b["assetNo"], "ZC-2025-0001");
    EXPECT_EQ(b["name"], "旧笔记本");
    EXPECT_EQ(b["createdAt"], kNowText);
    EXPECT_EQ(b["updatedAt"], "2025-03-14 10:30:05");
    EXPECT_EQ(tbtest::queryRows(store(), "SELECT status, price, created_at, updated_at FROM asset"),
              (tbtest::Rows{{"维修", "10.01", kNowText, "2025-03-14 10:30:05"}}));
    EXPECT_EQ(count("asset"), "1");
}

TEST_F(Save, EditOfAMissingNumberCreatesNothing) {
    core::Json in = validInput();
    in["assetNo"] = "ZC-2025-0077";
    EXPECT_EQ(f.err("SaveAsset", args(in)), "资产编号不存在，无法编辑");
    EXPECT_EQ(count("asset"), "0");
    // A refused edit leaves no picture folder, whereas a successful save creates one even without
    // pictures.
    EXPECT_FALSE(fs::exists(imageDir() + "/ZC-2025-0077"));
}

TEST_F(Save, NewPicturesAreWrittenWithNamesFromTimeAndPosition) {
    core::Json in = validInput();
    // The extension comes from the file name, in lower case; .tiff and names without an extension
    // end up as .png. In dir.bmp/file the dot belongs to the folder part, so that is .png too. The
    // contents are not real image data and play no part in the choice.
    in["images"] = core::Json::array({newImage("IMG_01.JPG", "jpeg-bytes"), newImage("scan.tiff", "tiff"),
                    newImage("noext", "raw"), newImage("photo.webp", "webp"),
                    newImage("C:\\相册\\a.GIF", "gif"), newImage("x.Jpeg", "jp"),
                    newImage("dir.bmp/file", "nodot")});
    auto a = save(in);
    const std::string dir = imageDir() + "/ZC-2025-0001";
    std::vector<std::string> names;
    for (const auto& im : a["images"]) names.push_back(fs::path(im["filePath"].get<std::string>()).filename());
    const std::string t = kStamp;
    EXPECT_EQ(names, (std::vector<std::string>{t + "_01.jpg", t + "_02.png", t + "_03.png",
                                               t + "_04.webp", t + "_05.gif", t + "_06.jpeg",
                                               t + "_07.png"}));
    EXPECT_EQ(a["images"][0]["filePath"], dir + "/" + t + "_01.jpg");
    EXPECT_EQ(readFile(dir + "/" + t + "_01.jpg"), "jpeg-bytes");
    EXPECT_EQ(readFile(dir + "/" + t + "_04.webp"), "webp");
    // The user's alone.
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir + "/" + t + "_02.png"), 0600u);
    // sort counts from 0 while the number in the file name counts from 1, so here _01 has sort 0.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(a["images"][i]["sort"], i);
        EXPECT_EQ(a["images"][i]["assetNo"], "ZC-2025-0001");
        EXPECT_EQ(a["images"][i]["createdAt"], kNowText);
    }
}

TEST_F(Save, KeptPicturesComeFirstThenNewOnes) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A")});
    auto a = save(in);
    const std::string pathA = a["images"][0]["filePath"];
    clock.advanceSeconds(10);  // 09:30:15

    in["assetNo"] = "ZC-2025-0001";
    // A new picture's number is its position in this list, so P at position 2 becomes _02. The
    // kept picture's row takes the time of this save as well, while its file name stays as it was.
    in["images"] = core::Json::array({keptImage(pathA), newImage("p.png", "P"), newImage("q.png", "Q")});
    auto b = save(in);
    EXPECT_EQ(imageRows(store(), "ZC-2025-0001"),
              (std::vector<std::string>{std::string(kStamp) + "_01.png 0 2025-03-14 09:30:15",
                                        "20250314093015_02.png 1 2025-03-14 09:30:15",
                                        "20250314093015_03.png 2 2025-03-14 09:30:15"}));
    EXPECT_EQ(b["images"].size(), 3u);
    EXPECT_EQ(b["images"][0]["filePath"], pathA);

    // [new P, kept A]: A still first.
    clock.advanceSeconds(10);  // 09:30:25
    // R stands first in the list and is named _01, yet it gets sort 1: the name follows the
    // request, while sort follows the final order with kept pictures in front.
    in["images"] = core::Json::array({newImage("r.png", "R"), keptImage(pathA)});
    save(in);
    EXPECT_EQ(imageRows(store(), "ZC-2025-0001"),
              (std::vector<std::string>{std::string(kStamp) + "_01.png 0 2025-03-14 09:30:25",
                                        "20250314093025_01.png 1 2025-03-14 09:30:25"}));
    // P and Q were dropped from the list: their files went after the commit, the folder stays.
    const std::string dir = imageDir() + "/ZC-2025-0001";
    EXPECT_EQ(listFolder(dir), (std::vector<std::string>{std::string(kStamp) + "_01.png",
                                                         "20250314093025_01.png"}));
    EXPECT_EQ(readFile(pathA), "A");
}

TEST_F(Save, AKeptPathThatIsNotStoredIsDroppedSilently) {
    auto other = save(validInput());  // ZC-2025-0001 without pictures
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("o.png", "other")});
    auto second = save(in);  // ZC-2025-0002 with one picture
    const std::string foreign = second["images"][0]["filePath"];
    const std::string outside = f.dataDir() + "/tallowbrook.db";

    in["assetNo"] = "ZC-2025-0001";
    // None of these may become a picture of this asset: another asset's picture, the database
    // file, a system file, and an entry with neither path nor data. The save still succeeds, so
    // the caller can tell only from the returned list.
    in["images"] = core::Json::array({keptImage(foreign), keptImage(outside), keptImage("/etc/passwd"),
                    {{"path", ""}, {"fileName", "ignored.png"}, {"data", ""}}});
    auto a = save(in);
    EXPECT_EQ(a["images"], core::Json::array());
    EXPECT_EQ(count("asset_image"), "1");  // only the other asset's picture
    // Dropping a path from the request must not delete the file behind it.
    EXPECT_EQ(readFile(foreign), "other");
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(Save, RemovingEveryPictureDeletesRowsAndFilesButNotTheFolder) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A"), newImage("b.png", "B")});
    auto a = save(in);
    in["assetNo"] = "ZC-2025-0001";
    // The list is the full wanted state, so a stored picture it does not name is removed.
    in["images"] = core::Json::array();
    clock.advanceSeconds(1);
    EXPECT_EQ(save(in)["images"], core::Json::array());
    EXPECT_EQ(count("asset_image"), "0");
    EXPECT_FALSE(fs::exists(a["images"][0]["filePath"].get<std::string>()));
    EXPECT_FALSE(fs::exists(a["images"][1]["filePath"].get<std::string>()));
    EXPECT_TRUE(fs::is_directory(imageDir() + "/ZC-2025-0001"));
}

// Save 1 writes _01 and _02; save 2 in the same second keeps _02 and adds a picture at
// position 2, whose natural name is the kept _02: it must get a free name instead.
TEST_F(Save, TwoSavesInOneSecondNeverOverwriteAKeptPicture) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("x.png", "X"), newImage("z.png", "Z")});
    auto a = save(in);
    const std::string dir = imageDir() + "/ZC-2025-0001/";
    const std::string t = kStamp;
    ASSERT_EQ(a["images"][1]["filePath"], dir + t + "_02.png");

    in["assetNo"] = "ZC-2025-0001";
    in["images"] = core::Json::array({keptImage(dir + t + "_02.png"), newImage("y.png", "Y")});
    auto b = save(in);
    ASSERT_EQ(b["images"].size(), 2u);
    EXPECT_EQ(b["images"][0]["filePath"], dir + t + "_02.png");
    EXPECT_EQ(b["images"][1]["filePath"], dir + t + "_03.png");
    EXPECT_EQ(readFile(dir + t + "_02.png"), "Z");
    EXPECT_EQ(readFile(dir + t + "_03.png"), "Y");
    // X was not in the list, so its _01 is gone, which frees that name for the next save.
    EXPECT_EQ(listFolder(dir), (std::vector<std::string>{t + "_02.png", t + "_03.png"}));

    // And a third save in the same second: position 1 is free again (_01 was removed).
    in["images"] = core::Json::array({newImage("w.png", "W"), keptImage(dir + t + "_03.png")});
    auto c = save(in);
    EXPECT_EQ(c["images"][0]["filePath"], dir + t + "_03.png");
    EXPECT_EQ(c["images"][1]["filePath"], dir + t + "_01.png");
    EXPECT_EQ(readFile(dir + t + "_03.png"), "Y");
    EXPECT_EQ(readFile(dir + t + "_01.png"), "W");
}

TEST_F(Save, AFailedTransactionKeepsEveryStoredPicture) {
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("a.png", "A")});
    auto a = save(in);
    const std::string pathA = a["images"][0]["filePath"];
    // Makes the UPDATE fail inside the transaction, at a point where b.png is already on disk.
    tbtest::execSql(store(),
                    "CREATE TRIGGER block_edit BEFORE UPDATE ON asset "
                    "BEGIN SELECT RAISE(ABORT, 'blocked'); END");
    // Moves the stamp from 093005 to 093006, so the leftover file can be told from the stored one.
    clock.advanceSeconds(1);
    in["assetNo"] = "ZC-2025-0001";
    in["name"] = "改名";
    // The request drops a.png, but its file would be deleted only after a commit, and none happens
    // here.
    in["images"] = core::Json::array({newImage("b.png", "B")});
    EXPECT_EQ(f.err("SaveAsset", args(in)), "资产保存失败：blocked");
    EXPECT_EQ(readFile(pathA), "A");
    EXPECT_EQ(imageRows(store(), "ZC-2025-0001"),
              (std::vector<std::string>{std::string(kStamp) + "_01.png 0 " + kNowText}));
    EXPECT_EQ(tbtest::queryText(store(), "SELECT name FROM asset"), "笔记本电脑");
    // The new picture written before the transaction stays in the folder.
    EXPECT_TRUE(fs::exists(imageDir() + "/ZC-2025-0001/20250314093006_01.png"));
}

TEST_F(Save, AFailedInsertIsWrappedAndRolledBack) {
    tbtest::execSql(store(),
                    "CREATE TRIGGER block_insert BEFORE INSERT ON asset "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    // The trigger's message comes back behind a fixed prefix, the same one as for a failed edit.
    EXPECT_EQ(f.err("SaveAsset", args(validInput())), "资产保存失败：disk says no");
    EXPECT_EQ(count("asset"), "0");
    EXPECT_EQ(count("asset_image"), "0");
}

// Numbers that came in through an import may hold characters a folder name cannot.
TEST_F(Save, FolderNamesOfOddNumbersStayInsideTheImageFolder) {
    // A run of unfit characters becomes one underscore, like the blanks, slash and tab in the
    // third case. Dots are kept in a longer name, so ../.. gives .._.., but in a name of dots
    // alone each becomes an underscore, since . and .. would mean the folder itself and its
    // parent.
    struct Case {
        const char *no, *folder;
    } cases[] = {
        {"ZC 01/A", "ZC_01_A"},        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
        {"x / \t y", "x_y"},           {"..", "__"},
        {".", "_"},                    {"../..", ".._.."},
        {"/", "_"},                    {"...", "___"},
        {"..\\..\\etc", ".._.._etc"},
    };
    for (const auto& c : cases) {
        // SaveAsset edits only numbers that exist, and new assets get generated ones, so an odd
        // number has to be planted first.
        insertAsset(c.no);
        core::Json in = validInput();
        in["assetNo"] = c.no;
        // The number serves as the picture's content, so the reads below show that the returned
        // path leads to this asset's picture. Folders can be shared: both . and / give _.
        in["images"] = core::Json::array({newImage("p.png", c.no)});
        auto a = save(in);
        ASSERT_EQ(a["images"].size(), 1u) << c.no;
        fs::path p = a["images"][0]["filePath"].get<std::string>();
        EXPECT_EQ(p.parent_path(), fs::path(imageDir()) / c.folder) << c.no;
        EXPECT_EQ(readFile(p), c.no);
        EXPECT_EQ(f.ok("ReadAssetImage", args(p.string())), dataUrl(c.no)) << c.no;
    }
    // Nothing was written beside the image folder.
    EXPECT_EQ(listFolder(f.dataDir()),
              (std::vector<std::string>{"images", "tallowbrook.db", "tallowbrook.db-shm",
                                        "tallowbrook.db-wal", "tallowbrook.lock"}));
}

}  // namespace
}  // namespace assettest
