// Names chosen in file dialogs: the checks on a name typed into the page, and the extension
// a save dialog adds.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"

namespace shell {

// A bare file name: not empty, no path separator, no "..", no control character, at most
// 255 bytes. The error text says why a name is refused.
base::Status checkFileName(const std::string& name);

// "*.xlsx" → ".xlsx": the extension of the first filter's first pattern ("" when it has none).
std::string filterExtension(const std::vector<app::FileFilter>& filters);

// path + ext unless path already ends with ext (in any letter case), so the file the
// operation writes is the one whose overwrite was confirmed.
std::string withExtension(const std::string& path, const std::string& ext);

}  // namespace shell
