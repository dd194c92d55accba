// The extension of a file's name, in any letter case, as the file dialogs and the readers
// take it.
#pragma once

#include <string>
#include <string_view>

namespace base {

// From the last "." of the last path element to the end, lower-cased; "" when it has none.
std::string lowerExtension(std::string_view path);

// Whether `path` ends with `ext` (".xlsx"), in any letter case.
bool hasExtension(std::string_view path, std::string_view ext);

// path + ext unless path already ends with ext (in any letter case), so the file written is
// the one whose overwrite was confirmed; path itself when ext is "".
std::string withExtension(const std::string& path, std::string_view ext);

}  // namespace base
