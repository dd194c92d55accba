// Standard base64 (the RFC 4648 alphabet with "=" padding), as used in data URLs.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Encodes arbitrary bytes; the result's length is always a multiple of four.
std::string base64Encode(std::string_view bytes);
// Decodes the standard alphabet with padding, skipping line breaks; false on anything foreign.
bool base64Decode(std::string_view in, std::string& out);

}  // namespace base
