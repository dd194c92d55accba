// Standard base64 (the RFC 4648 alphabet with "=" padding), as used in data URLs.
#pragma once

#include <string>
#include <string_view>

namespace label {

// Encodes arbitrary bytes; the result's length is always a multiple of four.
std::string base64Encode(std::string_view bytes);

}  // namespace label
