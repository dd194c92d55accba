// The request gate over method, path and headers alone: framing, Host, Origin, token,
// content type and body size, each case with the status it must give; the challenge's
// HMAC against the published vectors; and the checks on a save dialog's file name.
#include <gtest/gtest.h>

#include "shell/file_names.h"
#include "shell/proof.h"
#include "shell/request_gate.h"

namespace {

using shell::GateVerdict;
using shell::RequestGate;

// 48 characters. The wrong tokens keep this length, apart from one cut short by a character, so
// content and length are tested separately.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
// The same number is written out in host and in the Host and Origin values of the rows, so a
// change here has to be made there too.
constexpr int kPort = 43210;

// One request as the gate sees it, with the status wanted. The headers are a multimap whose names
// compare without regard to case, so a row can send one header twice and the gate has to notice.
struct Case {
    const char* what;
    const char* method;
    const char* path;
    httplib::Headers headers;
    int status;  // 0: let through
};

// These have the header map's own element type, so rows can list them by name. Their place after
// kToken matters: token copies it during initialization.
const std::pair<const std::string, std::string> host = {"Host", "127.0.0.1:43210"};
const std::pair<const std::string, std::string> token = {"X-Tallowbrook-Token", kToken};
const std::pair<const std::string, std::string> json = {"Content-Type", "application/json"};
const std::pair<const std::string, std::string> empty = {"Content-Length", "0"};

// The POST rows carry a valid host, token and type, so a 400 can come only from the framing.
// Framing is judged ahead of the Host: a GET with a length of 5 and no Host gives 400, while a
// well-framed call without a Host gives 403 in the next test.
TEST(RequestGate, FramingThatTwoReadersCouldCountDifferentlyIsRefused) {
    RequestGate gate(kToken, kPort);
    const char* call = "/api/call/Login";
    // For a POST, one Content-Length of plain digits is the accepted form. Two are refused even
    // when equal, and 99999999999999999999 is refused because it exceeds the largest unsigned
    // 64-bit value, 18446744073709551615. A GET may state 0 but not 5.
    const Case cases[] = {
        {"plain length", "POST", call, {host, token, json, {"Content-Length", "2"}}, 0},
        {"a POST without a length", "POST", call, {host, token, json}, 400},
        {"a PUT without a length", "PUT", "/", {host}, 400},
        {"zero length", "POST", call, {host, token, json, {"Content-Length", "0"}}, 0},
        {"length and chunked", "POST", call, {host, token, json, {"Content-Length", "2"}, {"Transfer-Encoding", "chunked"}}, 400},
        {"chunked alone", "POST", call, {host, token, json, {"Transfer-Encoding", "chunked"}}, 400},
        {"chunked in odd case", "POST", call, {host, token, json, {"transfer-encoding", "Chunked"}}, 400},
        {"two equal lengths", "POST", call, {host, token, json, {"Content-Length", "2"}, {"content-length", "2"}}, 400},
        {"two lengths", "POST", call, {host, token, json, {"Content-Length", "2"}, {"Content-Length", "5"}}, 400},
        {"signed length", "POST", call, {host, token, json, {"Content-Length", "+2"}}, 400},
        {"hex length", "POST", call, {host, token, json, {"Content-Length", "0x2"}}, 400},
        {"listed length", "POST", call, {host, token, json, {"Content-Length", "2,2"}}, 400},
        {"length with a space inside", "POST", call, {host, token, json, {"Content-Length", "2 2"}}, 400},
        {"negative length", "POST", call, {host, token, json, {"Content-Length", "-1"}}, 400},
        {"empty length", "POST", call, {host, token, json, {"Content-Length", ""}}, 400},
        {"huge length", "POST", call, {host, token, json, {"Content-Length", "99999999999999999999"}}, 400},
        {"space before the colon", "POST", call, {host, token, json, {"Content-Length ", "2"}}, 400},
        {"folded line", "POST", call, {host, token, json, {" X-Other", "a"}}, 400},
        {"carriage return in a value", "POST", call, {host, token, json, {"X-Other", "a\rb"}}, 400},
        {"body on a GET", "GET", "/", {host, {"Content-Length", "5"}}, 400},
        {"body on a page GET without a host", "GET", "/", {{"Content-Length", "5"}}, 400},
        {"GET without a body", "GET", "/", {host, {"Content-Length", "0"}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(gate.check(c.method, c.path, c.headers).status, c.status) << c.what;
}

// A page needs only a proper Host here. API paths need the token too, even an unknown one such as
// /api/nothing; the challenge is the exception, but it still has to be a JSON POST from the page's
// own origin.
TEST(RequestGate, ApiPathsNeedTheTokenHeaderTheirOwnHostOriginAndJson) {
    RequestGate gate(kToken, kPort);
    std::string wrong = kToken;
    // Replaces the sixth character, a 5, with x. The length stays 48, so only comparing the
    // content can refuse it.
    wrong[5] = 'x';
    const char* call = "/api/call/GetBootstrap";
    // A missing Origin passes, but one that is sent has to be http with a local name and the right
    // port. A wrong content type gives 403 on a call and 415 on a dialog answer, which may also be
    // an octet-stream.
    const Case cases[] = {
        {"all in order", "POST", call, {host, token, json}, 0},
        {"json with a charset", "POST", call, {host, token, {"Content-Type", "Application/JSON; charset=utf-8"}}, 0},
        {"localhost", "POST", call, {{"Host", "localhost:43210"}, token, json, {"Origin", "http://localhost:43210"}}, 0},
        {"own origin", "POST", call, {host, token, json, {"Origin", "http://127.0.0.1:43210"}}, 0},
        {"no token", "POST", call, {host, json}, 403},
        {"wrong token", "POST", call, {host, {"X-Tallowbrook-Token", wrong}, json}, 403},
        {"short token", "POST", call, {host, {"X-Tallowbrook-Token", kToken.substr(1)}, json}, 403},
        {"two tokens", "POST", call, {host, token, token, json}, 403},
        {"token as a cookie", "POST", call, {host, {"Cookie", "tallowbrook_43210=" + kToken}, json}, 403},
        {"no host", "POST", call, {token, json}, 403},
        {"two hosts", "POST", call, {host, {"Host", "evil.example"}, token, json}, 403},
        {"foreign host", "POST", call, {{"Host", "evil.example:43210"}, token, json}, 403},
        {"host on another port", "POST", call, {{"Host", "127.0.0.1:1"}, token, json}, 403},
        {"host without a port", "POST", call, {{"Host", "127.0.0.1"}, token, json}, 403},
        {"foreign origin", "POST", call, {host, token, json, {"Origin", "http://evil.example"}}, 403},
        {"null origin", "POST", call, {host, token, json, {"Origin", "null"}}, 403},
        {"https origin", "POST", call, {host, token, json, {"Origin", "https://127.0.0.1:43210"}}, 403},
        {"two origins", "POST", call, {host, token, json, {"Origin", "http://127.0.0.1:43210"}, {"Origin", "http://evil.example"}}, 403},
        {"no content type", "POST", call, {host, token}, 403},
        {"text/plain", "POST", call, {host, token, {"Content-Type", "text/plain"}}, 403},
        {"form", "POST", call, {host, token, {"Content-Type", "application/x-www-form-urlencoded"}}, 403},
        {"a look-alike type", "POST", call, {host, token, {"Content-Type", "application/jsonp"}}, 403},
        {"poll", "GET", "/api/dialog", {host, token}, 0},
        {"poll without the token", "GET", "/api/dialog", {host}, 403},
        {"answer without the token", "POST", "/api/dialog/1", {host, json}, 403},
        {"json answer", "POST", "/api/dialog/1", {host, token, json}, 0},
        {"upload", "POST", "/api/dialog/1", {host, token, {"Content-Type", "application/octet-stream"}}, 0},
        {"answer as text", "POST", "/api/dialog/1", {host, token, {"Content-Type", "text/plain"}}, 415},
        {"unknown api path", "GET", "/api/nothing", {host}, 403},
        {"page without the token", "GET", "/", {host}, 0},
        {"page script without the token", "GET", "/assets/index.js", {host}, 0},
        {"page from a foreign host", "GET", "/", {{"Host", "evil.example:43210"}}, 403},
        {"challenge without the token", "POST", "/api/challenge", {host, json}, 0},
        {"challenge from a foreign origin", "POST", "/api/challenge", {host, json, {"Origin", "http://evil.example"}}, 403},
        {"challenge as text", "POST", "/api/challenge", {host, {"Content-Type", "text/plain"}}, 403},
        {"challenge by GET", "GET", "/api/challenge", {host, json}, 403},
    };
    for (const auto& c : cases) {
        // Framing apart: every POST here says how long its (empty) body is.
        httplib::Headers h = c.headers;
        // Without this the POST rows would stop at 400 for their missing length and not reach the
        // checks meant here. It goes into a copy because the rows are const.
        if (std::string(c.method) == "POST") h.insert(empty);
        EXPECT_EQ(gate.check(c.method, c.path, h).status, c.status) << c.what;
    }
}

// The start secret's exchange comes before the page has the token; the heartbeat does not.
TEST(RequestGate, TheStartExchangeNeedsNoTokenTheHeartbeatDoes) {
    RequestGate gate(kToken, kPort);
    const std::pair<const std::string, std::string> small = {"Content-Length", "60"};
    // On both paths 60 has to pass and 1025 has to give 413, which places the default limits
    // between 60 and 1024 bytes.
    const std::pair<const std::string, std::string> large = {"Content-Length", "1025"};
    // The exchange passes with or without the token; the heartbeat without it gives 403. The POST
    // rows state their own lengths, as one without a length would end at 400 first.
    const Case cases[] = {
        {"exchange without the token", "POST", "/api/start", {host, json, small}, 0},
        {"exchange with the token", "POST", "/api/start", {host, token, json, small}, 0},
        {"exchange as text", "POST", "/api/start", {host, {"Content-Type", "text/plain"}, small}, 403},
        {"exchange by GET", "GET", "/api/start", {host, json}, 403},
        {"exchange from a foreign origin", "POST", "/api/start", {host, json, small, {"Origin", "http://evil.example"}}, 403},
        {"exchange too large", "POST", "/api/start", {host, json, large}, 413},
        {"heartbeat with the token", "POST", "/api/heartbeat", {host, token, json, small}, 0},
        {"heartbeat without the token", "POST", "/api/heartbeat", {host, json, small}, 403},
        {"heartbeat with a wrong token", "POST", "/api/heartbeat", {host, {"X-Tallowbrook-Token", std::string(48, 'a')}, json, small}, 403},
        {"heartbeat as text", "POST", "/api/heartbeat", {host, token, {"Content-Type", "text/plain"}, small}, 403},
        {"heartbeat too large", "POST", "/api/heartbeat", {host, token, json, large}, 413},
    };
    for (const auto& c : cases) EXPECT_EQ(gate.check(c.method, c.path, c.headers).status, c.status) << c.what;
}

// The gate gets only headers, so size is judged by the declared Content-Length and the test needs
// no real body of 64 or 200 MB.
TEST(RequestGate, BodiesAboveTheirLimitAreRefusedBeforeReading) {
    // The gate takes this same object, so the rows follow its values. The 64 MB in the expected
    // texts is literal and has to be kept in step by hand.
    shell::GateLimits limits;
    RequestGate gate(kToken, kPort, limits);
    auto len = [](std::uint64_t n) { return std::pair<const std::string, std::string>{"Content-Length", std::to_string(n)}; };
    const std::pair<const std::string, std::string> octet = {"Content-Type", "application/octet-stream"};
    struct SizeCase {
        const char* what;
        const char* path;
        httplib::Headers headers;
        int status;
        // Several refusals share status 413, so the text tells which rule answered. It is empty
        // for a request let through.
        std::string error;
    };
    // The call and upload limits are inclusive: the exact limit passes, one byte more gives 413.
    // On a dialog path the content type picks the limit. The 200 MB call (200 << 20 = 209715200
    // bytes) has no token and gets 403, so trust is decided ahead of size.
    const SizeCase cases[] = {
        {"call at the limit", "/api/call/SaveAsset", {host, token, json, len(limits.callBody)}, 0, ""},
        {"call above it", "/api/call/SaveAsset", {host, token, json, len(limits.callBody + 1)}, 413,
         "提交的内容过大，上限为 64 MB"},
        {"200 MB refused call", "/api/call/Login", {host, json, len(200u << 20)}, 403, "forbidden"},
        {"upload at the limit", "/api/dialog/3", {host, token, octet, len(limits.upload)}, 0, ""},
        {"upload above it", "/api/dialog/3", {host, token, octet, len(limits.upload + 1)}, 413, "文件过大，上限为 64 MB"},
        {"json answer above its limit", "/api/dialog/3", {host, token, json, len(limits.jsonAnswer + 1)}, 413,
         "应答格式不正确"},
        {"challenge above its limit", "/api/challenge", {host, json, len(limits.challenge + 1)}, 413, "request too large"},
        // The page takes no body: one there would hold a large body's slot without the token.
        {"a body for the page", "/index.html", {host, json, len(10u << 20)}, 413, "request too large"},
        {"a body for the page with the token", "/", {host, token, json, len(1)}, 413, "request too large"},
    };
    for (const auto& c : cases) {
        GateVerdict v = gate.check("POST", c.path, c.headers);
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(v.error, c.error) << c.what;
        // The rows that pass declare a full limit, so a length of 0 would mean the gate lost it.
        // Refused rows leave the value unchecked.
        if (v.allowed()) {
            EXPECT_GT(v.bodyLength, 0u) << c.what;
        }
    }
}

TEST(Proof, HmacSha256MatchesThePublishedVectors) {
    struct Vector {
        std::string key, message, mac;
    };
    // Keys of 4, 20 and 131 bytes cover both ways a key enters HMAC: up to SHA-256's 64-byte block
    // it is padded, beyond that it is hashed first.
    const Vector vectors[] = {
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    // Compared as text, so the result has to be 64 lowercase hex digits.
    for (const auto& v : vectors) EXPECT_EQ(shell::hmacSha256Hex(v.key, v.message), v.mac) << v.message;
}

TEST(FileNames, SaveNamesAreCheckedWithTheirExtension) {
    struct NameCase {
        std::string name;
        std::string file;   // the name written, when accepted
        std::string error;  // else the refusal
    };
    // The extension is added unless the name already ends in it: a.b becomes a.b.xlsx. The length
    // limit includes it: 250 + 5 = 255 passes, 251 + 5 = 256 does not. The name holding a zero
    // byte needs its explicit length of 3, or it would end after the a.
    const NameCase cases[] = {
        {"报表", "报表.xlsx", ""},
        {"报表.xlsx", "报表.xlsx", ""},
        {"a.b", "a.b.xlsx", ""},
        {".bashrc", "", "文件名不能以“.”开头"},
        {".xlsx", "", "文件名不能以“.”开头"},
        {"报表\u202Exslx.exe", "", "文件名不能包含双向控制字符"},
        {"a\u202Ab", "", "文件名不能包含双向控制字符"},
        {"a\u2066b", "", "文件名不能包含双向控制字符"},
        {"a\u2069", "", "文件名不能包含双向控制字符"},
        {"a\u2067b", "", "文件名不能包含双向控制字符"},
        {"a\u200Fb", "a\u200Fb.xlsx", ""},  // a mark, not an override
        {"报\u200B表", "", "文件名不能包含不可见字符"},
        {"报表\xff", "", "文件名不是有效的 UTF-8 文本"},
        {std::string(250, 'a'), std::string(250, 'a') + ".xlsx", ""},
        {std::string(251, 'a'), "", "文件名过长"},
        {std::string(255, 'a'), "", "文件名过长"},
        {"a/b", "", "文件名不能包含路径分隔符"},
        {std::string("a\0b", 3), "", "文件名不能包含控制字符"},
    };
    for (const auto& c : cases) {
        auto r = shell::saveFileName(c.name, ".xlsx");
        // Both comparisons run for each row, a refusal giving an empty name and an acceptance an
        // empty error. The conditionals keep the value from being read on a refusal and the error
        // on a success.
        EXPECT_EQ(r ? *r : std::string(), c.file) << c.name;
        EXPECT_EQ(r ? std::string() : r.error().text(), c.error) << c.name;
    }
}

}  // namespace
