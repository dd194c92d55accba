// Standard base64 (the RFC 4648 alphabet with "=" padding), as used in data URLs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Encodes arbitrary bytes; the result's length is always a multiple of four.
std::string base64Encode(std::string_view bytes);
// Decodes the standard alphabet with padding, skipping line breaks; false on anything foreign.
bool base64Decode(std::string_view in, std::string& out);
// The length base64Decode would give, found without decoding; empty when it would fail.
std::optional<std::size_t> base64DecodedSize(std::string_view in);

}  // namespace base
