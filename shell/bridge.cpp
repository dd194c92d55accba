/*
 * Carries calls between the page's script and native code as JSON text. A posted message is first
 * measured for depth and value count without building a tree, then parsed, and its id travels on
 * to the reply script that settles the call. A message over the bounds is cut down to its id and
 * name where possible, so it can still be answered with an error.
 */
#include "shell/bridge.h"

#include "app/registry.h"
#include "shell/page_files.h"

namespace shell {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' data: blob:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'; frame-ancestors 'none'";

std::string dumpJson(const core::Json& j) {
    return j.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::string bridgeScript(const std::vector<std::string>& names, std::string_view mode) {
    core::Json config = core::Json::object();
    config["names"] = names;
    config["mode"] = mode;
    std::string out(bridgeTemplate());
    static constexpr std::string_view kSlot = "__TB_CONFIG__";
    // Only the first slot is filled; a template without one comes back unchanged.
    if (auto at = out.find(kSlot); at != std::string::npos) out.replace(at, kSlot.size(), dumpJson(config));
    return out;
}

namespace {

constexpr core::JsonLimits kPageJsonLimits{64, 2000000};

}  // namespace

// One pass in constant memory that does not check grammar, so text that is not JSON can pass and
// is left to the parser. For example, {"a":[1,2]} counts five values (object, key, array, two
// numbers) and reaches depth 2.
bool withinPageJsonLimits(std::string_view text) {
    int depth = 0;
    std::size_t values = 0;
    bool inString = false, escaped = false, inScalar = false;
    for (char c : text) {
        // Brackets and commas inside a string are plain text, and an escaped quote does not end
        // it.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        bool scalar = false;
        switch (c) {
            case '"':
                inString = true;
                ++values;
                break;
            case '[':
            case '{':
                if (++depth > static_cast<int>(kPageJsonLimits.depth)) return false;
                ++values;
                break;
            case ']':
            case '}':
                --depth;
                break;
            case ',': case ':': case ' ': case '\t': case '\r': case '\n':
                break;
            default:
                scalar = true;
                // A number or a word such as true counts once, at its first character; inScalar
                // holds until a separator, quote or bracket.
                if (!inScalar) ++values;
        }
        inScalar = scalar;
        if (values > kPageJsonLimits.values) return false;
    }
    return true;
}

core::Json parsePageJson(std::string_view text) {
    if (!withinPageJsonLimits(text)) return core::Json(core::Json::value_t::discarded);
    return core::parseJson(text, kPageJsonLimits);
}

std::optional<BridgeCall> parseBridgeCall(std::string_view message) {
    // The envelope object takes one of the 64 levels, so the arguments themselves may nest 63
    // deep.
    const bool fits = withinPageJsonLimits(message);
    std::string envelope;
    if (!fits) {
        // The bridge script writes {"id":…,"name":…,"args":…}: the part before the arguments
        // still names the call to answer.
        auto at = message.find(",\"args\":");
        // A quote inside the name is escaped, so this match cannot lie within it.
        // {"id":7,"name":"x","args":[… is cut to {"id":7,"name":"x"}.
        if (at == std::string_view::npos) return std::nullopt;
        envelope = std::string(message.substr(0, at)) + "}";
    }
    core::Json m = fits ? core::parseJson(message, kPageJsonLimits) : core::parseJson(envelope, kPageJsonLimits);
    if (!m.is_object()) return std::nullopt;
    auto id = m.find("id");
    if (id == m.end() || !id->is_number_integer()) return std::nullopt;
    BridgeCall c;
    c.id = id->get<std::int64_t>();
    auto name = m.find("name");
    auto args = m.find("args");
    // The id is known from here on, so later failures return a call with its error set instead of
    // nullopt.
    if (name == m.end() || !name->is_string()) {
        c.error = app::kArgMessage;
        return c;
    }
    c.name = name->get<std::string>();
    if (!fits) {
        c.error = app::kArgMessage;
        return c;
    }
    c.args = args == m.end() ? core::Json::array() : std::move(*args);
    return c;
}

std::string replyScript(std::int64_t id, const core::Json& answer) {
    core::Json r = core::Json::object();
    r["id"] = id;
    // Json::value throws on anything but an object, so the answer must be one; without "ok" it
    // counts as a failure.
    bool ok = answer.value("ok", false);
    r["ok"] = ok;
    if (ok) {
        r["result"] = answer.contains("result") ? answer["result"] : core::Json(nullptr);
    } else {
        r["error"] = answer.contains("error") ? answer["error"] : core::Json("");
        if (answer.contains("kind")) r["kind"] = answer["kind"];
    }
    // JSON is a JavaScript expression, so the reply is passed as an object literal.
    return "window.__tallowbrookReply(" + dumpJson(r) + ");";
}

}  // namespace shell
