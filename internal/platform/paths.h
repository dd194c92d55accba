// Paths as UTF-8 text: every path the program makes from text, or shows as text, goes through
// these two. MinGW's path(std::string) and path.string() read and give the system's code page,
// which turns Chinese names into something else; u8string keeps them.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8(const std::filesystem::path& path);

// The running program's own file (for finding the programs installed beside it); empty when
// the system cannot tell.
std::filesystem::path executablePath();

}  // namespace platform
