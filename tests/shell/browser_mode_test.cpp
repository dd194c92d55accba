// Browser mode, driven over HTTP against the real executable: the address line, the token,
// Host and Origin checks, calls of every kind of answer, dialogs answered by the page, and a
// clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "served_app.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"

namespace {

using tbtest::readFile;

namespace fs = std::filesystem;
using core::Json;
using tbtest::ServedApp;

// The next dialog the page would show: a long poll for a dialog newer than `after`.
Json nextDialog(const ServedApp& s, std::int64_t after = 0) {
    // Without a wait parameter the server holds the request until a dialog opens, so callers need
    // no sleep between starting a call and asking for its dialog.
    auto c = s.client();
    auto r = c.Get(("/api/dialog?after=" + std::to_string(after)).c_str());
    // The failure is recorded without stopping the test, and the null value returned is why
    // callers check is_object() before reading fields. A status of -1 means no HTTP answer came.
    if (!r || r->status != 200) {
        ADD_FAILURE() << "no dialog: " << (r ? r->status : -1);
        return {};
    }
    return Json::parse(r->body);
}

// Names and cancellations go as a JSON object, while file contents go to the same address as raw
// bytes through upload().
httplib::Result answerJson(const ServedApp& s, std::int64_t id, const Json& body) {
    auto c = s.client();
    return c.Post(("/api/dialog/" + std::to_string(id)).c_str(), body.dump(), "application/json");
}

// The file name travels in a header, so the caller must pass it percent-encoded. The body is the
// file and nothing else.
httplib::Result upload(const ServedApp& s, std::int64_t id, const std::string& encodedName,
                       const std::string& bytes) {
    auto c = s.client();
    httplib::Headers h = {{"X-File-Name", encodedName}};
    return c.Post(("/api/dialog/" + std::to_string(id)).c_str(), h, bytes, "application/octet-stream");
}

// Parsing runs with exceptions off. A body that is not a JSON object gives an empty text, so a
// wrong answer shows up as a failed comparison and not as a thrown error.
std::string errorOf(const httplib::Result& r) {
    if (!r) return "<no answer>";
    Json j = Json::parse(r->body, nullptr, false);
    return j.is_object() ? j.value("error", "") : "";
}

// A zero wait only looks at the state, so this can be asked while the call is still blocked on its
// dialog.
bool ready(std::future<Json>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(BrowserMode, PrintsTheAddressLineWithAFreshTokenPerStart) {
    // Both servers run at the same time, so they cannot share a port and the comparison of their
    // tokens is between two live ones.
    ServedApp a, b;
    EXPECT_TRUE(std::regex_match(a.line(), std::regex(R"(Tallowbrook serving on http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{48})")))
        << a.line();
    EXPECT_GT(a.port(), 0);
    EXPECT_NE(a.port(), b.port());
    EXPECT_NE(a.token(), b.token());
    // Only the loopback address answers.
    EXPECT_EQ(a.line(), "Tallowbrook serving on http://127.0.0.1:" + std::to_string(a.port()) + "/?token=" + a.token());
}

TEST(BrowserMode, RefusesApiRequestsWithoutTheTokenOrFromAForeignHostOrOrigin) {
    ServedApp s;
    const std::string port = std::to_string(s.port());
    // The neighbouring port stands for another server: 40000 gives 40001. Port 65535 has no
    // successor, so 1 is used there.
    const std::string other = std::to_string(s.port() == 65535 ? 1 : s.port() + 1);
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const std::string tok = s.token();
    // The rows expecting 403 must stay before those expecting 200. The first accepted request
    // creates the administrator, and after that the hasUsers check of a refused row would fail.
    // The wrong token drops the first character and appends "0", so it keeps the right length.
    // Even the right token is refused as a cookie, because only the header counts.
    const Case cases[] = {
        {"no token", {}, 403},
        {"wrong token", {{"X-Tallowbrook-Token", tok.substr(1) + "0"}}, 403},
        {"wrong cookie", {{"Cookie", "tallowbrook_" + port + "=" + std::string(tok.size(), '0')}}, 403},
        {"another server's cookie", {{"Cookie", "tallowbrook_" + other + "=" + tok}}, 403},
        {"the token as a cookie", {{"Cookie", "a=b; tallowbrook_" + port + "=" + tok + "; c=d"}}, 403},
        {"foreign host", {{"X-Tallowbrook-Token", tok}, {"Host", "evil.example:" + port}}, 403},
        {"host on another port", {{"X-Tallowbrook-Token", tok}, {"Host", "127.0.0.1:" + other}}, 403},
        {"foreign origin", {{"X-Tallowbrook-Token", tok}, {"Origin", "http://evil.example"}}, 403},
        {"null origin", {{"X-Tallowbrook-Token", tok}, {"Origin", "null"}}, 403},
        {"origin on another port", {{"X-Tallowbrook-Token", tok}, {"Origin", "http://127.0.0.1:" + other}}, 403},
        {"https origin", {{"X-Tallowbrook-Token", tok}, {"Origin", "https://127.0.0.1:" + port}}, 403},
        {"token header", {{"X-Tallowbrook-Token", tok}}, 200},
        {"own origin", {{"X-Tallowbrook-Token", tok}, {"Origin", "http://127.0.0.1:" + port}}, 200},
        {"localhost", {{"X-Tallowbrook-Token", tok}, {"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
    };
    for (const auto& c : cases) {
        // A bare client is used here because s.client() already sends the token, which would
        // defeat the rows without one.
        httplib::Client cli("127.0.0.1", s.port());
        // A refused request runs nothing: the first administrator is only created by an
        // accepted one.
        Json args = {std::string("adm") + std::to_string(&c - cases), "管理员", "Admin123"};
        // Only the HTTP status matters here. Operation errors also come with status 200, so the
        // later accepted rows pass although an administrator already exists.
        auto r = cli.Post("/api/call/CreateFirstAdmin", c.headers, args.dump(), "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        if (c.status == 403) {
            EXPECT_EQ(s.call("GetBootstrap")["result"]["hasUsers"], false) << c.what;
            // With wait=0 an accepted poll would return 204 at once, so 403 shows that the poll is
            // checked like a call.
            auto poll = cli.Get("/api/dialog?wait=0", c.headers);
            ASSERT_TRUE(poll) << c.what;
            EXPECT_EQ(poll->status, 403) << c.what;
            // No dialog is open, so an accepted answer would get 404. A 403 shows that the request
            // is checked before the dialog is looked up.
            auto answer = cli.Post("/api/dialog/1", c.headers, "{\"cancel\":true}", "application/json");
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, 403) << c.what;
        }
    }
    // The accepted rows did create the administrator, which shows that the same request has an
    // effect once it passes the checks.
    EXPECT_EQ(s.call("GetBootstrap")["result"]["hasUsers"], true);
}

TEST(BrowserMode, ServesThePageWithTheBridgeAndSetsNoCookie) {
    ServedApp s;
    // This client sends no token header. The page, its assets and the bridge script must load
    // without one, since a browser cannot add the header to an address typed in or a script tag.
    httplib::Client cli("127.0.0.1", s.port());

    // The page itself takes the token from its address; the server sets no cookie, which
    // every port of 127.0.0.1 would share.
    auto withToken = cli.Get(("/?token=" + s.token()).c_str());
    ASSERT_TRUE(withToken);
    EXPECT_EQ(withToken->status, 200);
    EXPECT_FALSE(withToken->has_header("Set-Cookie"));
    EXPECT_EQ(withToken->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(withToken->body.find("/tallowbrook-bridge.js"), std::string::npos);
    // A token in the address is optional, as the plain "/" below shows, but a wrong one is
    // refused.
    auto wrong = cli.Get("/?token=0123");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
    auto foreign = cli.Get("/", {{"Host", "evil.example:" + std::to_string(s.port())}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);

    auto index = cli.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    std::string csp = index->get_header_value("Content-Security-Policy");
    // Under script-src 'self' a browser runs no inline script, so the bridge has to be loaded as a
    // file from the same origin.
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << csp;
    EXPECT_EQ(index->get_header_value("X-Content-Type-Options"), "nosniff");
    const std::string& html = index->body;
    auto bridgeAt = html.find("<script src=\"/tallowbrook-bridge.js\"></script>");
    ASSERT_NE(bridgeAt, std::string::npos) << html;
    // A plain script tag in the head runs before the body is parsed, so the bridge is in place
    // ahead of anything there.
    EXPECT_LT(bridgeAt, html.find("</head>"));

    // Every built file, byte for byte, with its media type.
    const std::string dist = std::string(TB_BINARY_DIR) + "/shell/frontend-dist";
    // Files with an extension not listed here have only their status and bytes compared.
    const std::map<std::string, std::string> types = {
        {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".html", "text/html; charset=utf-8"}};
    auto files = tbtest::filesBelow(dist);
    // An empty folder would let the loop below pass without checking anything.
    ASSERT_FALSE(files.empty());
    int scripts = 0;
    for (const auto& f : files) {
        // The served index.html carries the bridge tag and was checked above, so it is left out of
        // the byte comparison.
        if (f == "index.html") continue;
        auto r = cli.Get(("/" + f).c_str());
        ASSERT_TRUE(r) << f;
        EXPECT_EQ(r->status, 200) << f;
        EXPECT_EQ(r->body, readFile(dist + "/" + f)) << f;
        auto t = types.find(fs::path(f).extension().string());
        if (t != types.end()) {
            EXPECT_EQ(r->get_header_value("Content-Type"), t->second) << f;
        }
        // The comparison adds 1 for the main script and 0 otherwise, so the total of 1 proves that
        // it was among the files compared.
        scripts += f == "assets/index.js";
    }
    EXPECT_EQ(scripts, 1);

    auto bridge = cli.Get("/tallowbrook-bridge.js");
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(bridge->body.find("\"GetBootstrap\""), std::string::npos);
    EXPECT_NE(bridge->body.find("\"mode\":\"http\""), std::string::npos);

    // An unknown path gets 404 and does not fall back to index.html, which would hide a broken
    // asset link.
    auto missing = cli.Get("/assets/nothing-here.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST(BrowserMode, AnswersCallsWithRecordsNullListsAndErrorTexts) {
    ServedApp s;
    EXPECT_EQ(s.call("GetBootstrap"), Json::parse(R"({"ok":true,"result":{"hasUsers":false}})"));
    // Having no session is a normal answer with a null result, whereas ListUsers below fails with
    // an error text in the same state.
    EXPECT_EQ(s.call("GetSession"), Json::parse(R"({"ok":true,"result":null})"));
    EXPECT_EQ(s.call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"}), Json::parse(R"({"ok":true,"result":null})"));
    EXPECT_EQ(s.call("Login", {"admin", "wrong-pass"}), Json::parse(R"({"ok":false,"error":"用户名或密码错误"})"));
    EXPECT_EQ(s.call("ListUsers"), Json::parse(R"({"ok":false,"error":"登录状态已失效，请重新登录"})"));

    // The calls after this one name no user and still run as admin, so the login holds on the
    // server from one request to the next.
    Json login = s.call("Login", {"admin", "Admin123"});
    ASSERT_EQ(login["ok"], true) << login;
    EXPECT_EQ(login["result"]["username"], "admin");
    EXPECT_EQ(login["result"]["name"], "管理员甲");
    EXPECT_EQ(login["result"]["role"], "admin");

    Json users = s.call("ListUsers");
    ASSERT_EQ(users["ok"], true) << users;
    ASSERT_TRUE(users["result"].is_array());
    ASSERT_EQ(users["result"].size(), 1u);
    EXPECT_EQ(users["result"][0]["username"], "admin");

    EXPECT_EQ(s.call("NoSuchOperation"), Json::parse(R"({"ok":false,"error":"未知的操作：NoSuchOperation"})"));
    // Arguments of the wrong type give the same text as a body that is not JSON.
    EXPECT_EQ(s.call("Login", {1, 2}), Json::parse(R"({"ok":false,"error":"参数格式不正确"})"));
    auto c = s.client();
    auto bad = c.Post("/api/call/GetSession", "not json", "application/json");
    ASSERT_TRUE(bad);
    // A failed operation is reported in the body, not by the HTTP status, so a client has to read
    // "ok".
    EXPECT_EQ(bad->status, 200);
    EXPECT_EQ(Json::parse(bad->body), Json::parse(R"({"ok":false,"error":"参数格式不正确"})"));
}

TEST(BrowserMode, SaveDialogIsAnsweredByThePageAndRefusesPathsInTheName) {
    ServedApp s;
    s.loginAdmin();
    auto c = s.client();
    // With wait=0 the server answers at once, and 204 means that no dialog is open.
    auto none = c.Get("/api/dialog?wait=0");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);

    // The call blocks until its dialog is answered, so it needs a thread of its own. Without
    // launch::async the library may defer it until get(), and nextDialog() would then wait for a
    // dialog that nobody opened.
    auto call = std::async(std::launch::async, [&] { return s.call("DownloadAssetTemplate"); });
    Json d = nextDialog(s);
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["kind"], "save");
    EXPECT_EQ(d["title"], "保存 Excel 文件");
    EXPECT_EQ(d["defaultName"], "资产批量导入模板.xlsx");
    // The raw string needs the delimiter J because the display name contains )", which would end a
    // plain one.
    EXPECT_EQ(d["filters"], Json::parse(R"J([{"displayName":"Excel 工作簿 (*.xlsx)","pattern":"*.xlsx"}])J"));
    EXPECT_EQ(d["folder"], s.exportDir());
    const std::int64_t id = d["id"];

    // While it waits, other calls are answered.
    EXPECT_EQ(s.call("GetSession")["result"]["username"], "admin");

    struct Refused {
        std::string name, error;
    };
    // The leading dot is refused here although checkFileName alone accepts it. U+202E makes the
    // text after it read from right to left, so "xslx.exe" would be shown as "exe.xlsx" and hide
    // the real extension. The last name has 251 bytes and passes by itself, but ".xlsx" makes it
    // 256, one over the limit.
    const Refused refused[] = {
        {"../模板.xlsx", "文件名不能包含路径分隔符"},
        {"sub/模板.xlsx", "文件名不能包含路径分隔符"},
        {"..\\模板.xlsx", "文件名不能包含路径分隔符"},
        {"..", "文件名不能包含“..”"},
        {"模板..xlsx", "文件名不能包含“..”"},
        {"  ", "请填写文件名"},
        {"a\tb.xlsx", "文件名不能包含控制字符"},
        {".profile", "文件名不能以“.”开头"},
        {"报表\u202Exslx.exe", "文件名不能包含双向控制字符"},
        {"报表\u2067.xlsx", "文件名不能包含双向控制字符"},
        // Long enough only once ".xlsx" is added.
        {std::string(251, 'a'), "文件名过长"},
    };
    for (const auto& r : refused) {
        auto res = answerJson(s, id, {{"name", r.name}});
        ASSERT_TRUE(res) << r.name;
        // A refusal with 400 leaves the dialog open, so the next name goes to the same id and the
        // user can correct the entry.
        EXPECT_EQ(res->status, 400) << r.name;
        EXPECT_EQ(errorOf(res), r.error) << r.name;
    }
    // Still pending: shown again to a page that asks, and the call still waits.
    auto again = c.Get("/api/dialog?after=0&wait=0");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status, 200);
    // The parameter after=0 asks for a dialog with a higher id than 0, so a page that reloads
    // finds the waiting one again under its old id.
    EXPECT_EQ(Json::parse(again->body)["id"], id);
    EXPECT_FALSE(ready(call));
    EXPECT_EQ(tbtest::filesBelow(s.exportDir()), std::vector<std::string>{});

    // The name comes without an extension and the filter's is added: "模板" is saved as "模板.xlsx".
    auto ok = answerJson(s, id, {{"name", "模板"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
    const std::string saved = s.exportDir() + "/模板.xlsx";
    EXPECT_EQ(call.get(), Json({{"ok", true}, {"result", saved}}));
    // An xlsx workbook is a ZIP package, and those begin with the letters PK.
    EXPECT_EQ(readFile(saved).substr(0, 2), "PK");
    EXPECT_EQ(tbtest::filesBelow(s.exportDir()), std::vector<std::string>{"模板.xlsx"});
    // Once accepted, the id is used up. A second answer finds no dialog and cannot write another
    // file.
    auto late = answerJson(s, id, {{"name", "again.xlsx"}});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 404);

    // An existing name needs the page's confirmation.
    auto second = std::async(std::launch::async, [&] { return s.call("DownloadAssetTemplate"); });
    // Passing the last id skips the finished dialog and waits for a newer one, which works because
    // ids only rise.
    Json d2 = nextDialog(s, id);
    ASSERT_TRUE(d2.is_object());
    EXPECT_GT(d2["id"].get<std::int64_t>(), id);
    // The extension is compared without regard to case, so nothing is added to ".XLSX". The exact
    // file name is still new, so no confirmation is asked for.
    auto exists = answerJson(s, d2["id"], {{"name", "模板.XLSX"}});
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->status, 200) << "a different letter case is a different file here";
    EXPECT_EQ(second.get()["result"], s.exportDir() + "/模板.XLSX");

    auto third = std::async(std::launch::async, [&] { return s.call("DownloadAssetTemplate"); });
    Json d3 = nextDialog(s, d2["id"]);
    auto conflict = answerJson(s, d3["id"], {{"name", "模板.xlsx"}});
    ASSERT_TRUE(conflict);
    // A conflict does not close the dialog. The same id is answered again with overwrite set, and
    // only then does the call finish.
    EXPECT_EQ(conflict->status, 409);
    EXPECT_EQ(errorOf(conflict), "文件“模板.xlsx”已存在");
    EXPECT_FALSE(ready(third));
    auto overwrite = answerJson(s, d3["id"], {{"name", "模板.xlsx"}, {"overwrite", true}});
    ASSERT_TRUE(overwrite);
    EXPECT_EQ(overwrite->status, 200);
    EXPECT_EQ(third.get()["result"], saved);

    auto fourth = std::async(std::launch::async, [&] { return s.call("DownloadAssetTemplate"); });
    Json d4 = nextDialog(s, d3["id"]);
    auto cancel = answerJson(s, d4["id"], {{"cancel", true}});
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 200);
    // The kind lets the page tell a closed dialog from a real failure without comparing the
    // message text.
    EXPECT_EQ(fourth.get(), Json::parse(R"({"ok":false,"error":"已取消操作","kind":"cancelled"})"));
    // Cancelling added no file, so only the two names saved before remain. Upper case sorts first
    // by byte value.
    EXPECT_EQ(tbtest::filesBelow(s.exportDir()), (std::vector<std::string>{"模板.XLSX", "模板.xlsx"}));
}

TEST(BrowserMode, OpenDialogHandsTheUploadedFileToTheOperation) {
    const std::string fixture = std::string(TB_SOURCE_DIR) + "/tests/data/import-libreoffice.xlsx";
    const std::string bytes = readFile(fixture);
    ASSERT_GT(bytes.size(), 100u);

    // What the import makes of the same file handed over directly.
    Json expected;
    {
        // The inner scope ends the direct import and removes its folder before the server starts,
        // so the two runs share nothing but the fixture.
        tbtest::TempDir dir;
        // The import reports the file's name in its result, so the copy must have the name the
        // upload uses later. The space and the Chinese characters also test the encoding of the
        // header.
        fs::copy_file(fixture, dir.file("资产 导入.xlsx"));
        tbtest::AppFixture f;
        f.loginAdmin();
        auto dialogs = tbtest::installDialogs(f.app());
        // The fake dialog returns this path when the import asks for a file, so the call does not
        // block and needs no thread.
        dialogs->answer(dir.file("资产 导入.xlsx"));
        expected = f.call("ImportAssets");
    }
    ASSERT_EQ(expected["ok"], true) << expected;
    // Comparing two imports that read no rows would prove little, so the fixture must yield at
    // least one.
    ASSERT_GT(expected["result"]["total"].get<int>(), 0);
    EXPECT_EQ(expected["result"]["file"], "资产 导入.xlsx");

    ServedApp s;
    s.loginAdmin();
    auto call = std::async(std::launch::async, [&] { return s.call("ImportAssets"); });
    Json d = nextDialog(s);
    ASSERT_TRUE(d.is_object());
    EXPECT_EQ(d["kind"], "open");
    EXPECT_EQ(d["title"], "选择 Excel 文件");
    EXPECT_EQ(d["filters"], Json::parse(R"J([{"displayName":"Excel 工作簿 (*.xlsx;*.xls)","pattern":"*.xlsx;*.xls"},
                                         {"displayName":"CSV 文件 (*.csv)","pattern":"*.csv"}])J"));
    const std::int64_t id = d["id"];

    auto traversal = upload(s, id, "..%2F..%2Fevil.xlsx", bytes);
    ASSERT_TRUE(traversal);
    EXPECT_EQ(traversal->status, 400);
    EXPECT_EQ(errorOf(traversal), "文件名不能包含路径分隔符");
    // The name is decoded once: a NUL it spells is refused, not cut off at.
    auto nul = upload(s, id, "a.xlsx%00.exe", bytes);
    ASSERT_TRUE(nul);
    EXPECT_EQ(nul->status, 400);
    // "%252F" decodes once to "%2F", which holds no separator. A second decoding would produce a
    // slash, and the message would be the one about separators.
    auto twice = upload(s, id, "..%252F..%252Fevil.xlsx", bytes);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 400);
    EXPECT_EQ(errorOf(twice), "文件名不能包含“..”") << "\"%2F\" stays text, the \"..\" is refused";
    // 64u << 20 is 67108864 bytes, exactly 64 MB, so one more byte is the smallest size that is
    // refused.
    auto tooBig = upload(s, id, "big.xlsx", std::string((64u << 20) + 1, 'x'));
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->status, 413);
    EXPECT_EQ(errorOf(tooBig), "文件过大，上限为 64 MB");
    // An open dialog wants the file's contents. A bare name, which is what a save dialog takes, is
    // refused and the dialog stays open.
    auto asName = answerJson(s, id, {{"name", "x.xlsx"}});
    ASSERT_TRUE(asName);
    EXPECT_EQ(asName->status, 400);
    EXPECT_FALSE(ready(call));
    // The refused uploads, the oversized one included, must leave nothing in the temporary folder.
    EXPECT_EQ(tbtest::filesBelow(s.tempDir()), std::vector<std::string>{});

    // The header decodes to "资产 导入.xlsx", the same name the direct import used.
    auto sent = upload(s, id, "%E8%B5%84%E4%BA%A7%20%E5%AF%BC%E5%85%A5.xlsx", bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << sent->body;
    // The whole reply is compared. Both runs start from an empty store with an administrator
    // logged in, so a difference can only come from the way the file was handed over.
    EXPECT_EQ(call.get(), expected);
    // The upload lived only for the call.
    EXPECT_EQ(tbtest::filesBelow(s.tempDir()), std::vector<std::string>{});

    auto cancelled = std::async(std::launch::async, [&] { return s.call("ImportAssets"); });
    Json d2 = nextDialog(s, id);
    auto cancel = answerJson(s, d2["id"], {{"cancel", true}});
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancelled.get(), Json::parse(R"({"ok":false,"error":"已取消操作","kind":"cancelled"})"));
}

// A call sent on a socket of its own, so the test can close it as a closed tab does.
// A request sent on a socket of its own, which the test closes as a tab that goes would.
class RawRequest {
public:
    // The request is written by hand and its answer is never read, so the server is left with a
    // request whose client can disappear at any moment. Without a body, as for a poll, the content
    // headers are left out.
    RawRequest(const ServedApp& s, const std::string& head, const std::string& page, const std::string& body = "") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(s.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "cannot connect";
        std::string req = head + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port()) +
                          "\r\nX-Tallowbrook-Token: " + s.token() + "\r\nX-Tallowbrook-Page: " + page + "\r\n";
        if (!body.empty())
            req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        req += "\r\n" + body;
        // MSG_NOSIGNAL turns a connection already closed by the server into a failed send.
        // Otherwise SIGPIPE would end the whole test program.
        if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) ADD_FAILURE() << "cannot send";
    }
    ~RawRequest() { close(); }
    // The object owns the socket, and a copy would close the same descriptor a second time.
    RawRequest(const RawRequest&) = delete;
    RawRequest& operator=(const RawRequest&) = delete;
    // Setting the descriptor to -1 makes a second close harmless. The destructor runs after an
    // explicit close(), when the number may already belong to another socket.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct RawCall : RawRequest {
    // The body "[]" is an empty argument list, as the bridge sends for an operation without
    // arguments.
    RawCall(const ServedApp& s, const std::string& name, const std::string& page)
        : RawRequest(s, "POST /api/call/" + name, page, "[]") {}
};

httplib::Headers fromPage(const std::string& page) { return {{"X-Tallowbrook-Page", page}}; }

// Callers pass wait=0 to learn the present state: 200 for a dialog this page may see, 204 for
// none. A result of -1 means no answer came.
int pollStatus(const ServedApp& s, const std::string& page, const std::string& query) {
    auto c = s.client();
    auto r = c.Get(("/api/dialog?" + query).c_str(), fromPage(page));
    return r ? r->status : -1;
}

TEST(BrowserMode, ADialogIsShownOnlyToItsPageAndCancelledWhenThePageGoes) {
    ServedApp s;
    s.loginAdmin();
    const std::string mine = "0a1b2c3d", other = "4e5f6a7b";
    auto call = std::make_unique<RawCall>(s, "DownloadAssetTemplate", mine);

    auto c = s.client();
    // This poll has no wait=0, so it blocks until the raw call, sent just before, has opened its
    // dialog.
    auto shown = c.Get("/api/dialog", fromPage(mine));
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200);
    const std::int64_t id = Json::parse(shown->body)["id"];
    EXPECT_EQ(Json::parse(shown->body)["kind"], "save");

    // Another page, or a client naming none, neither sees nor answers it.
    EXPECT_EQ(pollStatus(s, other, "after=0&wait=0"), 204);
    auto none = c.Get("/api/dialog?after=0&wait=0");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);
    // Another page gets the same 404 and text as for a closed dialog, so the answer does not
    // reveal that one is open elsewhere.
    auto foreign = c.Post(("/api/dialog/" + std::to_string(id)).c_str(), fromPage(other), R"({"name":"x.xlsx"})",
                          "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 404);
    EXPECT_EQ(errorOf(foreign), "该对话框已关闭");
    // The attempt from the other page must not have closed or answered the dialog.
    EXPECT_EQ(pollStatus(s, mine, "after=0&wait=0"), 200);
    // A page name in the wrong form is an error of its own and is not treated as a page without
    // dialogs.
    EXPECT_EQ(pollStatus(s, "XYZ", "after=0&wait=0"), 400);

    // The tab closes: its call's connection goes, and the dialog with it.
    call->close();
    // The server needs some time to notice the closed connection, so the dialog is asked for every
    // 20 ms for up to 20 s. The loop only waits, and the check after it decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pollStatus(s, mine, "after=0&wait=0") == 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pollStatus(s, mine, "after=0&wait=0"), 204);
    auto late = c.Post(("/api/dialog/" + std::to_string(id)).c_str(), fromPage(mine), R"({"name":"x.xlsx"})",
                       "application/json");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 404);
    EXPECT_EQ(tbtest::filesBelow(s.exportDir()), std::vector<std::string>{});

    // The next page's own dialog is its alone, and answered as usual.
    auto next = std::async(std::launch::async, [&] {
        // This thread makes its own client, because c is polling for the dialog at the same time.
        auto cc = s.client();
        auto r = cc.Post("/api/call/DownloadAssetTemplate", fromPage(other), "[]", "application/json");
        return r ? Json::parse(r->body) : Json();
    });
    auto theirs = c.Get("/api/dialog", fromPage(other));
    ASSERT_TRUE(theirs);
    ASSERT_EQ(theirs->status, 200);
    const std::int64_t id2 = Json::parse(theirs->body)["id"];
    // Ids are shared by the pages and keep rising, so an id left over from a closed tab cannot
    // match a newer dialog.
    EXPECT_GT(id2, id);
    EXPECT_EQ(pollStatus(s, mine, "after=0&wait=0"), 204);
    auto ok = c.Post(("/api/dialog/" + std::to_string(id2)).c_str(), fromPage(other), R"({"name":"模板"})",
                     "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(next.get(), Json({{"ok", true}, {"result", s.exportDir() + "/模板.xlsx"}}));
}

// The page aborts its long poll whenever its calls end; a run of quick calls (a clerk
// scanning) leaves one aborted poll each. They must not keep the workers for their whole wait.
TEST(BrowserMode, PollsThePageAbandonedFreeTheirWorkers) {
    ServedApp s;
    s.loginAdmin();
    // More than the server's 64 workers, each given up at once.
    for (int k = 0; k < 100; ++k) {
        // The socket closes at the end of each pass, when the object is destroyed. The poll names
        // no wait, so the server would otherwise hold it for the full time.
        RawRequest poll(s, "GET /api/dialog?after=0", "0a1b2c3d");
        // The request is read before the socket goes, as a fetch aborted after it was sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A worker held until its poll's 25 s run out would leave this call waiting beyond the
    // client's read time-out.
    auto c = s.client();
    // Ten seconds is well below the 25 s of a held poll, so a blocked call fails here and does not
    // just finish late.
    c.set_read_timeout(std::chrono::seconds(10));
    auto r = c.Post("/api/call/GetSession", "[]", "application/json");
    ASSERT_TRUE(r) << "the call was not answered while the abandoned polls waited";
    EXPECT_EQ(r->status, 200);
}

// The stored rows, read with SQLite directly after the process has gone.
std::string integrity(const std::string& db, std::string* users) {
    sqlite3* h = nullptr;
    // Read-only access keeps this check from repairing or changing what the stopped process left
    // behind.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "cannot open";
    std::string out;
    // Joins the first column of the rows with commas, so users "a" and "b" give "a,b". The text is
    // copied before the next step because SQLite may then reuse its buffer. A statement that
    // cannot be prepared gives an empty string.
    auto one = [&](const char* sql) {
        std::string v;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (!v.empty()) v += ",";
                v += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
        }
        sqlite3_finalize(st);
        return v;
    };
    // A sound database returns the single row "ok", while a damaged one returns a list of problems
    // that fails the comparison and shows in its output.
    out = one("PRAGMA integrity_check");
    *users = one("SELECT username FROM user ORDER BY id");
    // The statements must be finalized first, since sqlite3_close refuses to close a connection
    // that still has some.
    sqlite3_close(h);
    return out;
}

TEST(BrowserMode, SigtermStopsServingAndClosesTheDatabaseCleanly) {
    ServedApp s;
    s.loginAdmin();
    // A call waiting for a dialog is answered as cancelled when the server stops.
    auto waiting = std::async(std::launch::async, [&] { return s.call("DownloadAssetTemplate"); });
    // Waiting for the dialog ensures that the call is really pending when the signal arrives.
    ASSERT_TRUE(nextDialog(s).is_object());
    const std::string db = s.dataDir() + "/tallowbrook.db";
    // The write-ahead log must exist while the server runs, or its absence after the stop would
    // prove nothing.
    ASSERT_TRUE(fs::exists(db + "-wal"));

    int status = s.terminate();
    // The value is a wait status. WIFEXITED tells a normal exit from death by the signal, and the
    // exit code can only be read in the first case.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(waiting.get(), Json::parse(R"({"ok":false,"error":"已取消操作","kind":"cancelled"})"));
    // SQLite removes the -wal and -shm files when the last connection closes properly, so a
    // leftover would mean that the database was not closed. This is checked before integrity()
    // opens the file, because a reader may create them again.
    EXPECT_FALSE(fs::exists(db + "-wal"));
    EXPECT_FALSE(fs::exists(db + "-shm"));
    std::string users;
    EXPECT_EQ(integrity(db, &users), "ok");
    EXPECT_EQ(users, "admin");
    // The cancelled download must not leave an empty or half-written workbook behind.
    EXPECT_EQ(tbtest::filesBelow(s.exportDir()), std::vector<std::string>{});
    EXPECT_EQ(tbtest::filesBelow(s.tempDir()), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(s.tempDir())) << "the private upload folder is removed";
}

}  // namespace
