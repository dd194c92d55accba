/*
 * Copies UTF-8 bytes between string and u8string, whose character type makes std::filesystem take
 * them as UTF-8.
 */
#include "platform/paths.h"

namespace platform {

std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace platform
