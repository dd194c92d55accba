// Picture paths from the page: ReadAssetImage reads only files inside the image folder, after
// resolving "..", symbolic links and relative paths; NUL bytes, percent-encoded dots, siblings
// of the folder and the folder itself are refused or not found. An asset save cannot attach a
// file from elsewhere, and an asset number shaped like a path stays one folder inside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "files.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Held without the data URL prefix, because the tests put that prefix in front both when they save
// the picture and when they compare what is read back.
const char* const kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Expected whenever the resolved path lies outside the image folder, whether or not a file is
// there, and also for the image folder itself.
const char* const kOutside = "不允许读取数据目录以外的图片";
// Expected for a path that stays inside the image folder but leads to no picture file, such as an
// asset's own folder.
const char* const kMissing = "图片文件不存在";
// Expected for text refused as a path: empty, holding a NUL byte, or with a name of thousands of
// characters.
const char* const kInvalid = "图片路径不正确";

// Gives each test one saved asset with one picture, so there is a real stored path to read, link
// to or escape from.
class PicturePaths : public ::testing::Test {
protected:
    void SetUp() override {
        f.loginAdmin();
        // The extra braces round the picture make "images" an array of one object; without them
        // the JSON library would build a plain object.
        Json in = {{"name", "带图资产"}, {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
                   {"purchaseDate", "2023-01-15"}, {"price", 100},
                   {"images", {{{"fileName", "a.png"}, {"data", std::string("data:image/png;base64,") + kPng}}}}};
        Json saved = f.ok("SaveAsset", Json::array({in}));
        assetNo = saved["assetNo"];
        // The picture's path is taken from GetAsset, as the page would get it, so the tests don't
        // depend on how files are named.
        Json got = f.ok("GetAsset", Json::array({assetNo}));
        // A fatal failure here also keeps the test body from running with an empty stored path.
        ASSERT_EQ(got["images"].size(), 1u);
        stored = got["images"][0]["filePath"];
        images = f.store().ImageDir();
    }
    // Gives the whole answer, refusals included, so a test can compare ok, error and result.
    Json read(const std::string& path) { return f.call("ReadAssetImage", Json::array({path})); }

    tbtest::AppFixture f;
    std::string assetNo, stored, images;
};

TEST_F(PicturePaths, OnlyFilesInsideTheImageFolderAreRead) {
    const std::string data = f.dataDir();
    tbtest::TempDir elsewhere;
    tbtest::writeFile(elsewhere.file("secret.png"), "secret");
    // "images2" and "images.png" begin with the folder's own name, so a check that only compared
    // the start of the text would let them through.
    fs::create_directories(data + "/images2");
    tbtest::writeFile(data + "/images2/x.png", "sibling");
    tbtest::writeFile(data + "/images.png", "beside");
    // The asset's own folder lies one level below the image folder, so "/../.." from it leads to
    // the data directory and "/../../tallowbrook.db" names the database.
    const std::string folder = fs::path(stored).parent_path().string();
    // These three links sit inside the folder but lead to a file outside, a directory outside and
    // the database; only resolving them tells them from stored pictures.
    fs::create_symlink(elsewhere.file("secret.png"), folder + "/link.png");
    fs::create_symlink(elsewhere.path(), folder + "/outdir");
    fs::create_symlink(data + "/tallowbrook.db", folder + "/db.png");
    // A link inside pointing at a picture inside is fine: what counts is where it leads.
    fs::create_symlink(stored, folder + "/again.png");

    EXPECT_EQ(read(stored)["result"], std::string("data:image/png;base64,") + kPng);
    EXPECT_EQ(read(folder + "/again.png")["result"], std::string("data:image/png;base64,") + kPng);

    struct Case {
        std::string path, error;
    };
    // The error tells how a path was understood. Forty dots are an ordinary name and "%2e%2e" is
    // not decoded, so both are missing files inside the folder rather than escapes. The NUL case
    // starts with the valid stored path, so cutting the text at the NUL would wrongly read the
    // picture.
    const Case cases[] = {
        {folder + "/../../tallowbrook.db", kOutside},
        {images + "/../tallowbrook.db", kOutside},
        {images + "/" + std::string(40, '.') + "/x", kMissing},
        {folder + "/../../../../../../../../etc/passwd", kOutside},
        {"/etc/passwd", kOutside},
        {data + "/images2/x.png", kOutside},
        {data + "/images.png", kOutside},
        {images, kOutside},
        {images + "/", kOutside},
        {images + "/.", kOutside},
        {folder, kMissing},
        {folder + "/link.png", kOutside},
        {folder + "/outdir/secret.png", kOutside},
        {folder + "/db.png", kOutside},
        {std::string(stored).append(1, '\0').append("/../../../tallowbrook.db"), kInvalid},
        {std::string(1, '\0'), kInvalid},
        {images + "/%2e%2e/tallowbrook.db", kMissing},
        {images + "/%2E%2E%2F%2E%2E%2Ftallowbrook.db", kMissing},
        {images + "/..%2ftallowbrook.db", kMissing},
        {images + "/" + std::string(5000, 'x') + ".png", kInvalid},
        {"tallowbrook.db", kOutside},
        {"../" + fs::path(data).filename().string() + "/tallowbrook.db", kOutside},
        {"", kInvalid},
    };
    for (const auto& c : cases) {
        Json r = read(c.path);
        // Comparing the whole answer also shows that a refusal carries no other field. The failure
        // text is cut to 200 characters and dumped as JSON, which keeps the long name short and
        // makes a NUL visible.
        EXPECT_EQ(r, (Json{{"ok", false}, {"error", c.error}})) << Json(c.path.substr(0, 200)).dump();
    }
    // Relative paths are taken from the working folder: from inside the data directory the
    // same escapes are still refused, and a relative path into the folder is read.
    char cwd[4096];
    // The working folder belongs to the whole process, so both answers are collected first and the
    // old folder is put back before they are checked.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(images.c_str()), 0);
    // Taken relative to the image folder, this is just the asset's folder and the file name.
    Json rel = read(fs::relative(stored, images).string());
    Json up = read("../tallowbrook.db");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rel["result"], std::string("data:image/png;base64,") + kPng);
    EXPECT_EQ(up, (Json{{"ok", false}, {"error", kOutside}}));
}

// An images entry with "data" brings a new picture, while one with "path" names a picture already
// stored. The save is expected to succeed and leave out the paths that are not this asset's own.
TEST_F(PicturePaths, ASaveKeepsOnlyItsOwnStoredPictures) {
    tbtest::TempDir elsewhere;
    tbtest::writeFile(elsewhere.file("foreign.png"), "foreign");
    // The asset's own values are sent back, so the list of pictures is the only thing the save
    // changes.
    Json a = f.ok("GetAsset", Json::array({assetNo}));
    Json in = {{"assetNo", assetNo}, {"name", a["name"]}, {"category", a["category"]}, {"dept", a["dept"]},
               {"owner", a["owner"]}, {"purchaseDate", a["purchaseDate"]}, {"price", a["price"]},
               {"images", {{{"path", elsewhere.file("foreign.png")}},
                           {{"path", f.dataDir() + "/tallowbrook.db"}},
                           {{"path", stored}}}}};
    f.ok("SaveAsset", Json::array({in}));
    // Read from the table itself: one row in all, so neither foreign path was recorded under any
    // asset.
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT file_path FROM asset_image"), (tbtest::Rows{{stored}}));
    // Dropping the stored picture removes its file, and nothing outside is touched.
    in["images"] = Json::array();
    f.ok("SaveAsset", Json::array({in}));
    EXPECT_FALSE(fs::exists(stored));
    EXPECT_EQ(tbtest::readFile(elsewhere.file("foreign.png")), "foreign");
    EXPECT_TRUE(fs::exists(f.dataDir() + "/tallowbrook.db"));
}

TEST_F(PicturePaths, AssetNumbersShapedLikePathsStayInsideTheFolder) {
    // The numbers are joined into the SQL text below as they stand, so one added here must not
    // hold a single quote.
    const std::string numbers[] = {"../../逃逸", "..", "/etc", "a/../../b", "..\\..\\c", "~/x", "%2e%2e"};
    for (const auto& no : numbers) {
        // Inserted by SQL so that the asset exists under exactly this number before SaveAsset
        // names it.
        tbtest::execSql(f.store(), "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, price, "
                                   "status, created_at, updated_at) VALUES ('" + no + "', '路径资产', '电子设备', "
                                   "'信息中心', '张三', '2023-01-15', 10, '在用', '2023-01-15 00:00:00', "
                                   "'2023-01-15 00:00:00')");
        Json in = {{"assetNo", no}, {"name", "路径资产"}, {"category", "电子设备"}, {"dept", "信息中心"},
                   {"owner", "张三"}, {"purchaseDate", "2023-01-15"}, {"price", 10},
                   {"images", {{{"fileName", "p.png"}, {"data", std::string("data:image/png;base64,") + kPng}}}}};
        f.ok("SaveAsset", Json::array({in}));
        Json got = f.ok("GetAsset", Json::array({no}));
        ASSERT_EQ(got["images"].size(), 1u) << no;
        std::string path = got["images"][0]["filePath"];
        // canonical throws when the file does not exist, so this also proves that the picture was
        // written.
        fs::path canon = fs::canonical(path);
        // Resolved as well, so a symbolic link in the temporary folder's own path cannot make the
        // comparison fail.
        fs::path base = fs::canonical(images);
        // Two steps up from the file must be the image folder. Used as it stands, "~/x" would make
        // two nested folders, and two steps up would stop at "images/~".
        EXPECT_EQ(canon.parent_path().parent_path(), base) << no << " → " << path;
        EXPECT_EQ(read(path)["ok"], true) << no;
    }
    // Nothing landed beside the picture folder.
    for (const auto& e : fs::directory_iterator(f.dataDir()))
        EXPECT_TRUE(e.path().filename() == "images" || e.path().filename() == "tallowbrook.lock" ||
                    e.path().filename().string().rfind("tallowbrook.db", 0) == 0)
            << e.path();
}

}  // namespace
