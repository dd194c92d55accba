// What both shells share about the page's side of a call: the bridge script that defines
// window.App, the call message the desktop page posts, the reply script, and the page's
// Content-Security-Policy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/json.h"

namespace shell {

// Scripts and styles from the page's own origin only; pictures may be data: or blob: URLs.
extern const char* const kContentSecurityPolicy;

// The bridge script for one shell: mode is "desktop" or "http".
std::string bridgeScript(const std::vector<std::string>& names, std::string_view mode);

// One call posted by the desktop page: {id, name, args}.
struct BridgeCall {
    std::int64_t id = 0;
    std::string name;
    core::Json args;
    std::string error;  // set when the message is unusable but still carries an id
};

// Null when the message has no usable id (nothing can be answered then). Arguments too deep
// or too large for parsePageJson give the id with the argument error.
std::optional<BridgeCall> parseBridgeCall(std::string_view message);

// JSON text from the page, parsed only when it nests at most 64 levels and holds at most two
// million values (keys counted): a deeply nested text would otherwise cost far more memory
// than its size, and copying it would exhaust the stack. Discarded when it is not JSON or
// exceeds either bound.
core::Json parsePageJson(std::string_view text);
bool withinPageJsonLimits(std::string_view text);

// The script that settles call `id` with the registry's answer ({ok, result} or
// {ok, error[, kind]}).
std::string replyScript(std::int64_t id, const core::Json& answer);

// JSON text that never throws: invalid UTF-8 in a text becomes U+FFFD.
std::string dumpJson(const core::Json& j);

}  // namespace shell
