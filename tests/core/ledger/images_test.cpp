/*
 * Saves pictures with an asset and reads them back, checking size limits, the parsing of data
 * URLs, media types and which paths may be read. Pictures go in as data URLs inside SaveAsset,
 * land as files in a folder named after the asset, and come out through ReadAssetImage as data
 * URLs again. Expected values are built with the independent encoder of the shared helpers or
 * written out by hand. Reading goes by path alone, so several tests place files in the image
 * folder without any asset.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "asset_test_util.h"

namespace assettest {
namespace {

using Pictures = LedgerTest;

TEST_F(Pictures, FiveMebibytesAreAcceptedOneByteMoreIsRefused) {
    core::Json in = validInput();
    // The limit is 5 × 1024 × 1024 = 5,242,880 bytes of decoded picture, not of the longer base64
    // text.
    in["images"] = core::Json::array({newImage("exact.png", std::string(5242880, 'x'))});
    auto a = save(in);
    EXPECT_EQ(fs::file_size(a["images"][0]["filePath"].get<std::string>()), 5242880u);

    // Moving the clock gives pictures of the second save a stamp of their own, ending in 06
    // instead of 05.
    clock.advanceSeconds(1);
    in["assetNo"] = "ZC-2025-0001";
    in["name"] = "改名";
    in["images"] = core::Json::array({keptImage(a["images"][0]["filePath"]), newImage("small.png", "s"),
                    newImage("大图 1.JPG", std::string(5242881, 'y'))});
    EXPECT_EQ(f.err("SaveAsset", args(in)), "图片 大图 1.JPG 超过 5MB，请压缩后再上传");
    // Nothing of the save reached the database; the picture before it stays on disk.
    EXPECT_EQ(tbtest::queryText(store(), "SELECT name FROM asset"), "笔记本电脑");
    EXPECT_EQ(count("asset_image"), "1");
    // The small picture was second in the list and had been written as number 02 before the third
    // was refused. It stays in the folder although no row names it.
    EXPECT_EQ(listFolder(imageDir() + "/ZC-2025-0001"),
              (std::vector<std::string>{std::string(kStamp) + "_01.png", "20250314093006_02.png"}));

    // A new asset refused the same way is not created at all.
    core::Json fresh = validInput();
    fresh["images"] = core::Json::array({newImage("big.png", std::string(5242881, 'z'))});
    EXPECT_EQ(f.err("SaveAsset", args(fresh)), "图片 big.png 超过 5MB，请压缩后再上传");
    EXPECT_EQ(count("asset"), "1");
}

TEST_F(Pictures, MalformedDataUrlsAreRefused) {
    // The first four fail on their form: wrong type, no comma, no slash, and capitals where lower
    // case is required. The rest have a good header but bad base64: characters outside the
    // alphabet, a length of three, padding in the middle, and a whole extra group of padding.
    struct Case {
        std::string data, message;
    } cases[] = {
        {"data:text/plain;base64,QUJD", "图片数据格式不正确"},
        {"data:image/png;base64", "图片数据格式不正确"},
        {"data:image,", "图片数据格式不正确"},  // long enough, but no "/"
        {"DATA:IMAGE/PNG;base64,QUJD", "图片数据格式不正确"},
        {"data:image/png;base64,@@@@", "图片数据解析失败"},
        {"data:image/png;base64,QUJ", "图片数据解析失败"},
        {"data:image/png;base64,QU=D", "图片数据解析失败"},
        {"data:image/png;base64,QUJD====", "图片数据解析失败"},
    };
    for (const auto& c : cases) {
        core::Json in = validInput();
        in["images"] = core::Json::array({{{"fileName", "a.png"}, {"data", c.data}}});
        EXPECT_EQ(f.err("SaveAsset", args(in)), c.message) << c.data;
    }
    EXPECT_EQ(count("asset"), "0");
    EXPECT_EQ(count("asset_image"), "0");
}

TEST_F(Pictures, TheMediaTypeInTheUrlIsNotCheckedOnlyTheFileNameCounts) {
    core::Json in = validInput();
    // "R0lG" decodes to GIF and "QkJC" to BBB. The second URL has neither a subtype nor a base64
    // mark and is still decoded as base64, and its path is disregarded because it brings data.
    in["images"] = core::Json::array({{{"fileName", "photo.gif"}, {"data", "data:image/x-anything;base64,R0lG"}},
                    {{"path", "ignored"}, {"fileName", "b.bmp"}, {"data", "data:image/,QkJC"}}});
    auto a = save(in);
    ASSERT_EQ(a["images"].size(), 2u);
    EXPECT_EQ(fs::path(a["images"][0]["filePath"].get<std::string>()).extension(), ".gif");
    EXPECT_EQ(readFile(a["images"][0]["filePath"]), "GIF");
    EXPECT_EQ(readFile(a["images"][1]["filePath"]), "BBB");
}

TEST_F(Pictures, ReadBackGivesTheFileAsADataUrl) {
    std::string bytes;
    // Each byte value occurs once, so a conversion that treats the content as text would show up.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    core::Json in = validInput();
    in["images"] = core::Json::array({newImage("all.png", bytes)});
    auto a = save(in);
    auto url = f.ok("ReadAssetImage", args(a["images"][0]["filePath"])).get<std::string>();
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    // The prefix is 22 characters long: 5 for "data:", 9 for "image/png" and 8 for ";base64,".
    EXPECT_EQ(base64Decode(url.substr(22)), bytes);
    EXPECT_EQ(url, dataUrl(bytes));
}

TEST_F(Pictures, MediaTypeFollowsTheExtension) {
    const std::string dir = imageDir() + "/manual/";
    struct Case {
        const char *name, *type;
    } cases[] = {
        {"a.jpg", "image/jpeg"}, {"b.JPEG", "image/jpeg"}, {"c.gif", "image/gif"},
        {"d.Bmp", "image/bmp"},  {"e.webp", "image/webp"}, {"f.png", "image/png"},
        {"g.tiff", "image/png"}, {"noext", "image/png"},
    };
    for (const auto& c : cases) {
        writeFile(dir + c.name, "bytes");
        // Letter case in the extension makes no difference, and an unknown or absent extension
        // falls back to image/png. The expected text is the base64 form of "bytes".
        EXPECT_EQ(f.ok("ReadAssetImage", args(dir + c.name)),
                  "data:" + std::string(c.type) + ";base64,Ynl0ZXM=")
            << c.name;
    }
}

TEST_F(Pictures, OnlyFilesInsideTheImageFolderCanBeRead) {
    const std::string data = f.dataDir();
    tbtest::TempDir elsewhere;
    writeFile(elsewhere.file("secret.png"), "secret");
    // This folder's path begins with the same characters as the image folder's, so a comparison of
    // text that ignored the separator would let it through.
    writeFile(data + "/images2/x.png", "sibling");
    writeFile(data + "/IMAGES/x.png", "case twin");
    writeFile(data + "/images/ok/x.png", "fine");
    fs::create_symlink(elsewhere.file("secret.png"), data + "/images/ok/link.png");
    fs::create_symlink(elsewhere.path(), data + "/images/linkdir");

    const std::string outside = "不允许读取数据目录以外的图片";
    const char nul[] = "/images/ok/x.png\0/../../../etc/passwd";
    // The length is given explicitly because the text contains a zero byte, at which a plain
    // conversion would stop. Subtracting one drops only the terminator.
    const std::string withNul = data + std::string(nul, sizeof nul - 1);
    // Three answers are told apart: a path outside the folder, one that is malformed, and one
    // inside that names no file. A folder within the image folder belongs to the last group, while
    // the image folder itself counts as outside.
    struct Case {
        std::string path, expect;
    } cases[] = {
        {elsewhere.file("secret.png"), outside},
        {data + "/tallowbrook.db", outside},
        {data + "/images/../tallowbrook.db", outside},
        {data + "/images/ok/../../tallowbrook.db", outside},
        {data + "/images2/x.png", outside},
        {data + "/IMAGES/x.png", outside},  // another folder on a case-sensitive disk
        {data + "/images", outside},
        {data + "/images/", outside},
        {data + "/images/ok/link.png", outside},
        {data + "/images/linkdir/secret.png", outside},
        {"/etc/passwd", outside},
        {"images/ok/x.png", outside},  // relative to the working folder, not the data folder
        {withNul, "图片路径不正确"},
        {"", "图片路径不正确"},
        {data + "/images/ok/missing.png", "图片文件不存在"},
        {data + "/images/ok", "图片文件不存在"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.err("ReadAssetImage", args(c.path)), c.expect) << c.path;

    EXPECT_EQ(f.ok("ReadAssetImage", args(data + "/images/ok/x.png")), dataUrl("fine"));
    EXPECT_EQ(f.ok("ReadAssetImage", args(data + "/images/ok/./x.png")), dataUrl("fine"));
    // Dots and doubled slashes are resolved before the path is judged, so a detour that ends
    // inside the folder is accepted.
    EXPECT_EQ(f.ok("ReadAssetImage", args(data + "//images/ok/../ok/x.png")), dataUrl("fine"));

    // A relative path is taken from the working folder.
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(data.c_str()), 0);
    auto r = f.call("ReadAssetImage", args("images/ok/x.png"));
    auto escaped = f.call("ReadAssetImage", args("images/../tallowbrook.db"));
    // The working folder belongs to the whole process, so it is restored before the results are
    // checked. The calls above use call(), which returns the reply for checking later.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(r["result"], dataUrl("fine"));
    EXPECT_EQ(escaped["error"], outside);
}

}  // namespace
}  // namespace assettest
