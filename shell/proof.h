// The server's answer to the page's challenge: proof that it knows the per-start token,
// without the token crossing the connection.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// HMAC-SHA256 of message under key, as lower-case hex.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace shell
