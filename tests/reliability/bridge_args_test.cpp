// Oversized and malformed bridge arguments, through the registry and through browser mode:
// wrong types, numbers that fit no field, deep nesting, 50 MB texts and bodies, invalid
// UTF-8. Each is answered with an error text (never a crash, never a hang), the answer can
// always be written as JSON, and the next ordinary call still works.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "sanitized.h"
#include "served_process.h"
#include "shell/bridge.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"

namespace {

using core::Json;

// One text covers any argument that does not fit its operation, so the cases below need no
// expected answer of their own.
const char* const kArg = "参数格式不正确";

// Builds the nesting as text and parses it: depth 3 gives [[[]]].
Json deepArray(int depth) {
    std::string text(static_cast<std::size_t>(depth), '[');
    text.append(static_cast<std::size_t>(depth), ']');
    return Json::parse(text);
}

// The same for objects, around a single number: depth 2 gives {"a":{"a":1}}.
Json deepObject(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(static_cast<std::size_t>(depth), '}');
    return Json::parse(text);
}

// A complete asset record in which extra replaces or adds fields. A case can then spoil one field
// and leave the rest acceptable, so the refusal points at that field.
Json asset(Json extra = Json::object()) {
    Json in = {{"name", "参数资产"}, {"category", "电子设备"}, {"dept", "信息中心"}, {"owner", "张三"},
               {"purchaseDate", "2023-01-15"}, {"price", 100}};
    for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
    return in;
}

TEST(BridgeArguments, WrongTypesAndUnfitNumbersAreRefusedBeforeAnythingRuns) {
    tbtest::AppFixture f;
    f.loginAdmin();
    struct Case {
        std::string op;
        Json args;
    };
    // The numbers probe different limits: 1.5 has a fraction, 9223372036854775807 fits 64 signed
    // bits but not a page, and 9.3e18 lies just past that 64-bit limit of about 9.22e18. Login is
    // also given a string, an object and a number where the argument list belongs. The nested
    // values sit where a list, a text or a record is expected, so they have to be refused without
    // deep recursion.
    const Case cases[] = {
        {"ListAssets", Json::array({{{"keyword", 5}}})},
        {"ListAssets", Json::array({Json::array({1, 2})})},
        {"ListAssets", Json::array({"text"})},
        {"ListAssets", Json::array({{{"page", "1"}}})},
        {"ListAssets", Json::array({{{"page", 1.5}}})},
        {"ListAssets", Json::array({{{"page", 1e300}}})},
        {"ListAssets", Json::array({{{"page", 9223372036854775807LL}}})},
        {"ListAssets", Json::array({{{"page", -9223372036854775807LL - 1}}})},
        {"ListAssets", Json::array({{{"page", 18446744073709551615ULL}}})},
        {"ListAssets", Json::array({{{"pageSize", true}}})},
        {"SaveAsset", Json::array({asset({{"price", "100"}})})},
        {"SaveAsset", Json::array({asset({{"price", Json::array({100})}})})},
        {"SaveAsset", Json::array({asset({{"lifeYears", 1e10}})})},
        {"SaveAsset", Json::array({asset({{"lifeYears", 5.5}})})},
        {"SaveAsset", Json::array({asset({{"images", "x"}})})},
        {"SaveAsset", Json::array({asset({{"images", Json::array({1})}})})},
        {"SaveAsset", Json::array({asset({{"images", Json::array({{{"data", 7}}})}})})},
        {"GetAsset", Json::array({123})},
        {"GetAsset", Json::array({{{"assetNo", "x"}}})},
        {"SaveStocktake", Json::array({"PD-2024-0001", {{"x", 1}}, false})},
        {"SaveStocktake", Json::array({"PD-2024-0001", Json::array(), "yes"})},
        {"SaveStocktake", Json::array({"PD-2024-0001", Json::array({{{"assetNo", "a"}, {"realQty", "1"}}}), false})},
        {"ReturnIssue", Json::array({{{"recordId", "1"}}})},
        {"ReturnIssue", Json::array({{{"recordId", 9.3e18}}})},
        {"ReturnIssue", Json::array({{{"recordId", -9.3e18}}})},
        {"ReturnIssue", Json::array({{{"recordId", 1e19}}})},
        {"CreateIssue", Json::array({{{"assetNo", Json::object()}}})},
        {"Login", Json::array({1, 2})},
        {"Login", "admin"},
        {"Login", {{"0", "admin"}}},
        {"Login", 42},
        {"ListDepreciation", Json::array({Json::array({"2024-01"})})},
        {"ResetUserPassword", Json::array({"1", "Abcdef12"})},
        {"ResetUserPassword", Json::array({1.25, "Abcdef12"})},
        {"ListAssets", Json::array({deepArray(100000)})},
        {"ListAssets", Json::array({{{"keyword", deepArray(100000)}}})},
        {"SaveStocktake", Json::array({"PD-2024-0001", deepArray(100000), false})},
        {"GetAsset", Json::array({deepObject(100000)})},
    };
    // Taken after the login, which may have logged entries of its own, and compared again after
    // the cases.
    const auto before = tbtest::queryRows(f.store(), "SELECT COUNT(*) FROM oper_log");
    int n = 0;
    for (const auto& c : cases) {
        // The whole reply is compared, and dump must not throw, since a reply that cannot be
        // written as JSON could not be sent. The case number is printed because many cases share
        // an operation.
        Json r = f.call(c.op, c.args);
        EXPECT_EQ(r, (Json{{"ok", false}, {"error", kArg}})) << "case " << n << " " << c.op;
        EXPECT_NO_THROW(r.dump()) << c.op;
        ++n;
    }
    // Nothing ran: no row, no log entry, and the session is as it was.
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT COUNT(*) FROM oper_log"), before);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset"), "0");
    // The malformed Login calls in the table have not replaced or ended the session either.
    EXPECT_EQ(f.ok("GetSession")["username"], "admin");

    // Keys a record lacks are ignored, however deep their values nest.
    EXPECT_EQ(f.call("ListAssets", Json::array({deepObject(100000)}))["ok"], true);

    // Unknown names and malformed UTF-8 anywhere still give an answer that can be sent.
    Json unknown = f.call("DropTables", Json::array());
    EXPECT_EQ(unknown, (Json{{"ok", false}, {"error", "未知的操作：DropTables"}}));
    // The answer to an unknown operation repeats its name, as the line above shows, so invalid
    // bytes in the name could end up in the reply. Writing strict JSON from such bytes throws.
    Json bad = f.call(std::string("Get\xff\xfe"), Json::array());
    EXPECT_EQ(bad["ok"], false);
    EXPECT_NO_THROW(bad.dump());
    // 0xC3 opens a two-byte character, but 0x28 cannot continue it.
    Json badArg = f.call("GetAsset", Json::array({std::string("ZC-\xc3\x28")}));
    EXPECT_EQ(badArg["ok"], false);
    EXPECT_NO_THROW(badArg.dump());
    // The first text is a surrogate written as three bytes, which UTF-8 forbids, and 0xFF occurs
    // in no UTF-8 text. Both are answered as an ordinary wrong login.
    Json badLogin = f.call("Login", Json::array({std::string("\xed\xa0\x80"), std::string("\xff")}));
    EXPECT_EQ(badLogin, (Json{{"ok", false}, {"error", "用户名或密码错误"}}));
}

TEST(BridgeArguments, FiftyMegabyteTextsAreAnsweredByTheRules) {
    tbtest::AppFixture f;
    f.loginAdmin();
    // Sanitizer builds run the same paths over fewer bytes.
    const std::string big(tbtest::kSanitized ? (8u << 20) : (50u << 20), 'x');
    EXPECT_EQ(f.err("Login", Json::array({big, big})), "用户名或密码错误");
    // Logs in again, so the saves below have a session whatever the refused login did to the
    // earlier one.
    f.ok("Login", {"admin", "Admin123"});
    EXPECT_EQ(f.err("SaveAsset", Json::array({asset({{"remark", big}})})), "备注不能超过 200 个字符");
    EXPECT_EQ(f.err("SaveAsset", Json::array({asset({{"name", big}})})), "资产名称不能超过 60 个字符");
    // The letter x belongs to the base64 alphabet, so this is valid data that is simply too large:
    // 50 MB of text decodes to about 37.5 MB. The 8 MB used under sanitizers still gives 6 MB,
    // above the limit of 5, so the answer is the same in both builds.
    EXPECT_EQ(f.err("SaveAsset", Json::array({asset({{"images", {{{"fileName", "a.png"},
                                                                  {"data", "data:image/png;base64," + big}}}}})})),
              "图片 a.png 超过 5MB，请压缩后再上传");
    // The @ is not in the base64 alphabet. The text is just as oversized as the one before, yet
    // the answer is about the broken data and not the size.
    EXPECT_EQ(f.err("SaveAsset", Json::array({asset({{"images", {{{"fileName", "a.png"},
                                                                  {"data", "data:image/png;base64,@" + big}}}}})})),
              "图片数据解析失败");
    // A search text has no length rule here: the call succeeds and finds nothing.
    Json list = f.ok("ListAssets", Json::array({{{"keyword", big}}}));
    EXPECT_EQ(list["total"], 0);
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset"), "0");
    EXPECT_EQ(f.ok("SaveAsset", Json::array({asset()}))["name"], "参数资产");
}

// The server's peak memory so far, in kB.
long peakKb(pid_t pid) {
    // VmHWM is the high-water mark of resident memory that Linux keeps for each process. The label
    // takes six characters, after which stol skips the blanks and stops before the unit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Reached when the process has no status file or the line is missing.
    return -1;
}

TEST(BridgeArguments, BrowserModeAnswersHugeAndBrokenBodies) {
    tbtest::TempDir data, exports, home, tmp;
    // The folders are declared before the process, so they outlive it when the test ends.
    tbtest::ServedProcess s({data.path(), exports.path(), home.path(), tmp.path()});
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_EQ(s.call("CreateFirstAdmin", {"admin", "管理员甲", "Admin123"})["ok"], true);
    ASSERT_EQ(s.call("Login", {"admin", "Admin123"})["ok"], true);
    // Read once the server is up and logged in, so the later difference leaves out what starting
    // costs.
    const long startKb = peakKb(s.pid());

    // Sends the body exactly as given, which is what lets a case post broken JSON. A missing
    // answer becomes a text, another status a number, and an unreadable reply a discarded value;
    // none of these equals an expected object, so each one shows up as a failed comparison.
    auto post = [&](const std::string& op, const std::string& body) -> Json {
        auto c = s.client();
        auto r = c.Post(("/api/call/" + op).c_str(), body, "application/json");
        if (!r) return Json("no answer");
        if (r->status != 200) return Json(r->status);
        return Json::parse(r->body, nullptr, false);
    };
    const Json argError = {{"ok", false}, {"error", kArg}};
    struct Case {
        std::string op, body;
        Json want;
    };
    const std::size_t mb = tbtest::kSanitized ? 8 : 50;
    std::string bigText = "[\"" + std::string(mb << 20, 'a') + "\",\"b\"]";
    std::string bigArray = "[" + std::string(25u << 20, '0') + "]";  // one 25-million-digit number
    // Every two bytes ",1" would become a separate JSON value, about 26 million of them in 50 MB,
    // so parsing such a body in full would take many times its size in memory.
    std::string manyNumbers;
    manyNumbers.reserve(mb << 20);
    manyNumbers += "[\"x\"";
    while (manyNumbers.size() < (mb << 20)) manyNumbers += ",1";
    manyNumbers += "]";
    // Besides size, the table covers nesting of 64 levels, brackets left open, text after the end
    // and an object in place of the list. The body with a zero byte states its length of 9, since
    // a plain literal would end at that byte. The last one starts with a byte order mark and has a
    // null expectation.
    const Case cases[] = {
        {"Login", bigText, {{"ok", false}, {"error", "用户名或密码错误"}}},
        {"GetAsset", manyNumbers, argError},
        {"GetAsset", "[\"x\"" + std::string(2000, ',') + "]", argError},
        {"GetAsset", std::string(64, '[') + std::string(64, ']'), argError},
        {"GetAsset", bigArray, argError},
        {"GetAsset", std::string(mb << 20, '['), argError},
        {"GetAsset", std::string(1000000, '[') + std::string(1000000, ']'), argError},
        {"GetAsset", "{\"0\":\"x\"}", argError},
        {"GetAsset", "[\"ZC-\xff\"]", argError},
        {"GetAsset", "[\"ZC-1\"", argError},
        {"GetAsset", "[\"ZC-1\"]garbage", argError},
        {"GetAsset", std::string("[\"ZC\0-1\"]", 9), argError},
        {"GetAsset", "\xef\xbb\xbf[\"ZC-1\"]", Json()},
    };
    for (const auto& c : cases) {
        Json r = post(c.op, c.body);
        // A null expectation accepts success or refusal, as long as the reply is an object with an
        // "ok" field.
        if (c.want.is_null()) {
            EXPECT_TRUE(r.is_object() && r.contains("ok")) << r.dump().substr(0, 200);
        } else {
            EXPECT_EQ(r, c.want) << c.op << " " << c.body.substr(0, 60);
        }
        // The server is still there and answers an ordinary call.
        ASSERT_EQ(s.call("GetSession")["result"]["username"], "admin") << c.body.substr(0, 60);
    }
    // Read before the server is stopped, since its entry under /proc goes away with it.
    const long peak = peakKb(s.pid());
    // Each 50 MB body is read, decoded and dropped in turn; the peak stays within a few
    // copies of the largest body.
    EXPECT_LT(peak - startKb, 600L * 1024) << "peak " << peak << " kB";
    // The server has to end by itself with code 0 when asked to stop; being killed by the signal
    // would fail WIFEXITED.
    int status = s.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s.stderrText();
}

// The page waits for an answer under the id it sent, so even a message whose arguments are refused
// has to yield its id and name.
TEST(BridgeArguments, DesktopMessagesTooDeepOrTooLargeAreAnsweredByTheirId) {
    auto normal = shell::parseBridgeCall(R"({"id":7,"name":"GetAsset","args":[[[["x"]]]]})");
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->error, "");
    EXPECT_EQ(normal->args, Json::parse(R"([[[["x"]]]])"));
    std::string deep = R"({"id":8,"name":"GetAsset","args":)" + std::string(1000000, '[') +
                       std::string(1000000, ']') + "}";
    // Flat but very long: 2,100,001 elements, which tests the limit on size where the message
    // before it tests depth.
    std::string wide = R"({"id":9,"name":"GetAsset","args":[)";
    for (int i = 0; i < 2100000; ++i) wide += "0,";
    wide += "0]}";
    // The brackets are left open, so this is not valid JSON as a whole. Its id and name come
    // before the arguments and must be recovered all the same.
    std::string open = R"({"id":10,"name":"GetAsset","args":)" + std::string(50u << 20, '[');
    int id = 8;
    // The messages carry ids 8, 9 and 10 in this order, which the counter follows. Pointers keep
    // the large texts from being copied into the list.
    for (const std::string* m : {&deep, &wide, &open}) {
        auto c = shell::parseBridgeCall(*m);
        ASSERT_TRUE(c) << id;
        EXPECT_EQ(c->id, id);
        EXPECT_EQ(c->name, "GetAsset");
        // The refusal travels in the call itself, and the arguments are left null or empty, so no
        // part of the oversized data is passed on.
        EXPECT_EQ(c->error, kArg);
        EXPECT_TRUE(c->args.is_null() || c->args.empty());
        ++id;
    }
    // A text past the bound nowhere else is no call at all.
    EXPECT_FALSE(shell::parseBridgeCall(std::string(1000, '[')));
}

// An object of 900 000 keys, from the desktop and from browser mode, is read in time that
// grows with its length (it once took a comparison with every key before each new one) and
// answered; a key given twice counts once, with its last value.
TEST(BridgeArgumentsManyKeys, AnObjectOfManyKeysIsAnswered) {
    tbtest::AppFixture f;
    f.loginAdmin();
    f.ok("SaveAsset", Json::array({asset()}));
    std::string filter = R"({"keyword":"无此资产","pageSize":20)";
    for (int i = 0; i < 900000; ++i) filter += ",\"k" + std::to_string(i) + "\":1";
    filter += R"(,"keyword":"参数"})";
    const std::string args = "[" + filter + "]";

    auto call = shell::parseBridgeCall(R"({"id":3,"name":"ListAssets","args":)" + args + "}");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->error, "");
    const Json posted = shell::parsePageJson(args);
    ASSERT_TRUE(posted.is_array());
    for (const Json* a : {static_cast<const Json*>(&call->args), &posted}) {
        ASSERT_EQ((*a)[0].size(), 900002u);
        EXPECT_EQ((*a)[0].begin().key(), "keyword");
        EXPECT_EQ((*a)[0]["keyword"], "参数");
        Json list = f.ok("ListAssets", *a);
        EXPECT_EQ(list["total"], 1);
        EXPECT_EQ(list["items"][0]["name"], "参数资产");
    }
}

}  // namespace
