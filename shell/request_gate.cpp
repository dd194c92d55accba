#include "shell/request_gate.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"

namespace shell {

namespace {

// RFC 9110's token characters: anything else in a header name (a space before the colon, a
// folded line's leading blank) is read differently by different parsers.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

bool validValue(std::string_view v) {
    for (unsigned char c : v)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

// The values of every header named `name`.
std::vector<std::string_view> valuesOf(const httplib::Headers& headers, std::string_view name) {
    std::vector<std::string_view> out;
    for (const auto& [k, v] : headers)
        if (base::equalsNoCase(k, name)) out.push_back(v);
    return out;
}

// The media type without parameters, lower case: "application/json; charset=utf-8" → "application/json".
std::string mediaType(std::string_view v) {
    return base::asciiLower(base::trim(std::string(v.substr(0, v.find(';')))));
}

GateVerdict refuse(int status, std::string error) {
    GateVerdict v;
    v.status = status;
    v.error = std::move(error);
    return v;
}

}  // namespace

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

RequestGate::RequestGate(std::string token, int port, GateLimits limits)
    : token_(std::move(token)), port_(port), limits_(limits) {
    std::string suffix = ":" + std::to_string(port);
    hostIp_ = "127.0.0.1" + suffix;
    hostName_ = "localhost" + suffix;
    originIp_ = "http://127.0.0.1" + suffix;
    originName_ = "http://localhost" + suffix;
}

bool RequestGate::bearsToken(std::string_view target, const httplib::Headers& headers) const {
    auto tokens = valuesOf(headers, "X-Tallowbrook-Token");
    if (tokens.size() == 1) return sameSecret(tokens[0], token_);
    auto q = target.find('?');
    if (q == std::string_view::npos || !tokens.empty()) return false;
    std::string_view query = target.substr(q + 1);
    for (std::size_t from = 0; from <= query.size();) {
        std::size_t amp = std::min(query.find('&', from), query.size());
        std::string_view param = query.substr(from, amp - from);
        if (param.rfind("token=", 0) == 0) return sameSecret(param.substr(6), token_);
        from = amp + 1;
    }
    return false;
}

GateVerdict RequestGate::check(std::string_view method, std::string_view path, const httplib::Headers& headers) const {
    const GateVerdict badFraming = refuse(400, "bad request");
    const GateVerdict forbidden = refuse(403, "forbidden");

    // Framing first: a request whose length two readers could count differently is never
    // looked at further.
    for (const auto& [k, v] : headers)
        if (!validName(k) || !validValue(v)) return badFraming;
    if (!valuesOf(headers, "Transfer-Encoding").empty()) return badFraming;
    std::uint64_t length = 0;
    auto lengths = valuesOf(headers, "Content-Length");
    if (lengths.size() > 1) return badFraming;
    if (lengths.size() == 1) {
        std::string_view l = lengths[0];
        if (l.empty() || l.size() > 18) return badFraming;
        for (char c : l) {
            if (c < '0' || c > '9') return badFraming;
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    // Only a POST's body is read; one sent with anything else would be read as a request.
    if (length > 0 && method != "POST") return badFraming;
    // Without a length httplib would read such a body up to the end of the connection,
    // taking the requests that follow for it.
    if (lengths.empty() && (method == "POST" || method == "PUT" || method == "PATCH")) return badFraming;

    auto hosts = valuesOf(headers, "Host");
    if (hosts.size() != 1 || !(base::equalsNoCase(hosts[0], hostIp_) || base::equalsNoCase(hosts[0], hostName_))) return forbidden;

    GateVerdict pass;
    pass.bodyLength = length;
    // The page's files take no body; one would hold a large body's slot without the token.
    if (path.rfind("/api/", 0) != 0) return length > 0 ? refuse(413, "request too large") : pass;

    auto origins = valuesOf(headers, "Origin");
    if (origins.size() > 1) return forbidden;
    if (origins.size() == 1 && !(base::equalsNoCase(origins[0], originIp_) || base::equalsNoCase(origins[0], originName_)))
        return forbidden;

    auto types = valuesOf(headers, "Content-Type");
    std::string type = types.size() == 1 ? mediaType(types[0]) : std::string();
    if (types.size() > 1) return forbidden;

    // Small JSON questions: the proof, the start secret's exchange (neither with the token) and
    // the heartbeat.
    const bool small = path == kChallengePath || path == kStartPath || path == kHeartbeatPath;
    if (small) {
        if (method != "POST" || type != "application/json") return forbidden;
        if (length > limits_.challenge) return refuse(413, "request too large");
        if (path != kHeartbeatPath) return pass;
    }

    auto tokens = valuesOf(headers, "X-Tallowbrook-Token");
    if (tokens.size() != 1 || !sameSecret(tokens[0], token_)) return forbidden;
    if (small) return pass;

    if (path.rfind("/api/call/", 0) == 0) {
        if (type != "application/json") return forbidden;
        if (length > limits_.callBody)
            return refuse(413, "提交的内容过大，上限为 " + std::to_string(limits_.callBody >> 20) + " MB");
        return pass;
    }
    if (path.rfind("/api/dialog/", 0) == 0 && method == "POST") {
        if (type == "application/octet-stream") {
            if (length > limits_.upload)
                return refuse(413, "文件过大，上限为 " + std::to_string(limits_.upload >> 20) + " MB");
            return pass;
        }
        if (type != "application/json") return refuse(415, "不支持的内容类型");
        if (length > limits_.jsonAnswer) return refuse(413, "应答格式不正确");
        return pass;
    }
    return pass;
}

}  // namespace shell
