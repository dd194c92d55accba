// The pieces both shells share: the embedded page table, the bridge script, call messages and
// replies, the file-name checks of the in-page dialogs, and the keys the desktop keeps.
#include <gdk/gdkkeysyms.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/registry.h"
#include "shell/bridge.h"
#include "shell/desktop_shell.h"
#include "shell/file_names.h"
#include "shell/page_files.h"
#include "support/temp_dir.h"

namespace {

using tbtest::readFile;

using core::Json;

// The check runs both ways. Files on disk must be found in the table with equal bytes, and the
// size comparison after the loop catches table entries that the dist folder lacks.
TEST(PageFiles, CarryEveryBuiltFileWithItsMediaType) {
    const std::string dist = std::string(TB_BINARY_DIR) + "/shell/frontend-dist";
    shell::PageFiles page = shell::embeddedPage();
    std::size_t onDisk = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        ++onDisk;
        // The path relative to dist, with a slash in front, is the request path:
        // dist/assets/index.js is looked up as "/assets/index.js".
        std::string name = std::filesystem::relative(e.path(), dist).string();
        const shell::PageFile* f = shell::findPageFile(page, "/" + name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->text(), readFile(e.path().string())) << name;
        // This reads one byte past the counted size, so the table must hold a zero byte there that
        // size does not include.
        EXPECT_EQ(f->data[f->size], 0) << "data stays usable as C text";
    }
    EXPECT_EQ(page.size(), onDisk);

    struct Case {
        const char* path;
        const char* name;
        const char* type;
    };
    // An empty path and "/" both give index.html, the query and fragment are dropped before the
    // lookup, and the leading slash is optional.
    const Case cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"", "index.html", "text/html; charset=utf-8"},
        {"/index.html?x=1#top", "index.html", "text/html; charset=utf-8"},
        {"/assets/index.js", "assets/index.js", "text/javascript; charset=utf-8"},
        {"assets/index.css", "assets/index.css", "text/css; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const shell::PageFile* f = shell::findPageFile(page, c.path);
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_STREQ(f->name, c.name) << c.path;
        EXPECT_STREQ(f->mediaType, c.type) << c.path;
    }
    // Folders do not resolve, with or without a trailing slash, and neither ".." nor a doubled
    // slash is tidied up into a name that exists.
    for (const char* missing : {"/assets", "/assets/", "/../index.html", "/nothing.js", "//index.html/"})
        EXPECT_EQ(shell::findPageFile(page, missing), nullptr) << missing;
}

TEST(BridgeScript, ListsEveryOperationForTheGivenShell) {
    std::string js = shell::bridgeScript({"GetBootstrap", "Login"}, "desktop");
    EXPECT_NE(js.find(R"(const config = {"names":["GetBootstrap","Login"],"mode":"desktop"};)"), std::string::npos);
    // The placeholder must be gone, since the configuration object takes its place in the script
    // text.
    EXPECT_EQ(js.find("__TB_CONFIG__"), std::string::npos);
    EXPECT_NE(js.find("Object.freeze"), std::string::npos);
    // With no operations the list must still be written as [], so the script gets an array and not
    // null.
    std::string http = shell::bridgeScript({}, "http");
    EXPECT_NE(http.find(R"(const config = {"names":[],"mode":"http"};)"), std::string::npos);
}

// There are three outcomes: a usable call with an empty error, a call with an id and an error
// text, and no call at all. The id decides between the last two, because a reply can only be
// matched to a call by its id.
TEST(BridgeCall, ParsesTheMessageAndKeepsTheIdOfABrokenOne) {
    auto c = shell::parseBridgeCall(R"({"id":7,"name":"Login","args":["a",{"b":null}]})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 7);
    EXPECT_EQ(c->name, "Login");
    EXPECT_EQ(c->args, Json::parse(R"(["a",{"b":null}])"));
    EXPECT_EQ(c->error, "");

    // Missing arguments count as an empty list, so operations that take none can be called without
    // the field.
    auto noArgs = shell::parseBridgeCall(R"({"id":8,"name":"GetSession"})");
    ASSERT_TRUE(noArgs);
    EXPECT_EQ(noArgs->args, Json::array());

    // The name is absent or not a string, but the id is readable. The error comes back with id 9,
    // so the page's waiting call can be settled.
    for (const char* broken : {R"({"id":9})", R"({"id":9,"name":3,"args":[]})"}) {
        auto b = shell::parseBridgeCall(broken);
        ASSERT_TRUE(b) << broken;
        EXPECT_EQ(b->id, 9);
        EXPECT_EQ(b->error, app::kArgMessage) << broken;
    }
    // An id must be a JSON integer: "7" as text and 1.5 are not converted. Without one there is no
    // call to answer, so the result is empty.
    for (const char* hopeless : {"", "not json", "[]", R"({"name":"Login"})", R"({"id":"7","name":"Login"})",
                                 R"({"id":1.5,"name":"Login"})"})
        EXPECT_FALSE(shell::parseBridgeCall(hopeless)) << hopeless;
}

TEST(BridgeReply, SettlesByIdWithTheResultOrTheErrorText) {
    EXPECT_EQ(shell::replyScript(3, Json::parse(R"({"ok":true,"result":{"hasUsers":true}})")),
              R"(window.__tallowbrookReply({"id":3,"ok":true,"result":{"hasUsers":true}});)");
    // A reply without a result gets an explicit null, so the page always finds the field on
    // success.
    EXPECT_EQ(shell::replyScript(4, Json::parse(R"({"ok":true})")),
              R"(window.__tallowbrookReply({"id":4,"ok":true,"result":null});)");
    EXPECT_EQ(shell::replyScript(5, Json::parse(R"({"ok":false,"error":"登录状态已失效，请重新登录"})")),
              R"(window.__tallowbrookReply({"id":5,"ok":false,"error":"登录状态已失效，请重新登录"});)");
    // The kind of an error goes with it, so the page tells a closed dialog by it.
    EXPECT_EQ(shell::replyScript(8, Json::parse(R"({"ok":false,"error":"已取消操作","kind":"cancelled"})")),
              R"(window.__tallowbrookReply({"id":8,"ok":false,"error":"已取消操作","kind":"cancelled"});)");
    // Text that would end the script early stays inside the JSON string.
    std::string tricky = shell::replyScript(6, Json{{"ok", true}, {"result", "</script>\");alert(1);//"}});
    // Only the double quote changes, to \", which keeps the rest of the text inside the string
    // literal.
    EXPECT_EQ(tricky, R"(window.__tallowbrookReply({"id":6,"ok":true,"result":"</script>\");alert(1);//"});)");
    // Bytes that are not UTF-8 never make the reply fail.
    std::string bad = shell::replyScript(7, Json{{"ok", true}, {"result", std::string("a\xff" "b")}});
    // The byte 0xff becomes U+FFFD, written EF BF BD in UTF-8. The literal is split before "b"
    // because b is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(bad, "window.__tallowbrookReply({\"id\":7,\"ok\":true,\"result\":\"a\xef\xbf\xbd" "b\"});");
}

TEST(FileNames, RefusesPathsAndControlCharacters) {
    struct Case {
        std::string name, error;
    };
    const Case cases[] = {
        {"资产台账_20250314_093005.xlsx", ""},
        {"report v2.xlsx", ""},
        {".hidden.xlsx", ""},
        {"", "请填写文件名"},
        {" \u3000 ", "请填写文件名"},
        {"../a.xlsx", "文件名不能包含路径分隔符"},
        {"a/b", "文件名不能包含路径分隔符"},
        {"a\\b", "文件名不能包含路径分隔符"},
        {"..", "文件名不能包含“..”"},
        {"a..b", "文件名不能包含“..”"},
        {"a\nb", "文件名不能包含控制字符"},
        {std::string("a\0b", 3), "文件名不能包含控制字符"},
        {std::string(256, 'a'), "文件名过长"},
        {std::string(255, 'a'), ""},
    };
    for (const auto& c : cases) {
        auto st = shell::checkFileName(c.name);
        // An accepted name has no error to read, so it is mapped to the empty string the table
        // uses for success.
        EXPECT_EQ(st ? std::string() : st.error().text(), c.error) << c.name;
    }
}

TEST(FileNames, SaveDialogAddsTheFirstFilterExtension) {
    const std::vector<app::FileFilter> xlsx = {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}};
    EXPECT_EQ(shell::filterExtension(xlsx), ".xlsx");
    // Only the first pattern of a semicolon list counts: "*.xlsx;*.xls" gives ".xlsx".
    EXPECT_EQ(shell::filterExtension({{"Excel", "*.xlsx;*.xls"}}), ".xlsx");
    // A wildcard names no extension, so "*", "*.*" and an empty filter list give an empty string.
    EXPECT_EQ(shell::filterExtension({{"all", "*"}}), "");
    EXPECT_EQ(shell::filterExtension({{"any", "*.*"}}), "");
    EXPECT_EQ(shell::filterExtension({}), "");
}

TEST(FileNames, ReplaceQuestionNamesTheFile) {
    EXPECT_EQ(shell::replaceQuestion("资产台账_20250314_093005.xlsx"),
              "“资产台账_20250314_093005.xlsx”已存在，要替换它吗？");
}

TEST(DesktopKeys, ReloadFindPrintAndDeveloperKeysStayWithTheShell) {
    const unsigned C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK;
    struct Case {
        unsigned key, mods;
        bool kept;
    };
    // GDK reports the key value after Shift or Caps Lock, so letters appear in both cases. Shift
    // can also decide the owner: Ctrl+C belongs to the page and Ctrl+Shift+C to the shell.
    const Case cases[] = {
        {GDK_KEY_F5, 0, true},        {GDK_KEY_F5, C, true},        {GDK_KEY_r, C, true},
        {GDK_KEY_R, C | S, true},     {GDK_KEY_f, C, true},         {GDK_KEY_F, C, true},
        {GDK_KEY_g, C, true},         {GDK_KEY_F3, 0, true},        {GDK_KEY_p, C, true},
        {GDK_KEY_P, C | S, true},     {GDK_KEY_u, C, true},         {GDK_KEY_I, C | S, true},
        {GDK_KEY_J, C | S, true},     {GDK_KEY_C, C | S, true},     {GDK_KEY_F12, 0, true},
        {GDK_KEY_F7, 0, true},        {GDK_KEY_Left, A, true},      {GDK_KEY_Print, 0, true},
        // Editing keys belong to the page.
        {GDK_KEY_c, C, false},        {GDK_KEY_v, C, false},        {GDK_KEY_x, C, false},
        {GDK_KEY_a, C, false},        {GDK_KEY_z, C, false},        {GDK_KEY_r, 0, false},
        {GDK_KEY_f, 0, false},        {GDK_KEY_p, S, false},        {GDK_KEY_Left, 0, false},
        {GDK_KEY_Return, 0, false},   {GDK_KEY_F1, 0, false},       {GDK_KEY_Escape, 0, false},
        {GDK_KEY_r, C | GDK_LOCK_MASK | GDK_MOD2_MASK, true},  // Caps Lock and Num Lock do not matter
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::isShellKey(c.key, c.mods), c.kept) << gdk_keyval_name(c.key) << " mods " << c.mods;
}

// A request for camera and microphone together is refused as a whole, not cut down to the camera.
// A request for neither, or one without an address, is refused too.
TEST(DesktopCapture, OnlyTheProgramsOwnPageGetsTheCameraAndNeverTheMicrophone) {
    struct Case {
        const char* uri;
        bool video, audio, granted;
    } cases[] = {
        {"tallowbrook://app/", true, false, true},
        {"tallowbrook://app/#/stocktakes", true, false, true},
        {"tallowbrook://app/", false, true, false},
        {"tallowbrook://app/", true, true, false},
        {"tallowbrook://app/", false, false, false},
        {"tallowbrook://other/", true, false, false},
        {"https://example.invalid/", true, false, false},
        {"file:///tmp/page.html", true, false, false},
        {nullptr, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::grantsCapture(c.uri, c.video, c.audio), c.granted)
            << (c.uri ? c.uri : "(none)") << " video " << c.video << " audio " << c.audio;
}

}  // namespace
