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

// The file a save dialog writes for the typed name: the name with `ext` added (see
// base::withExtension), checked as above once the extension is on, and refused when it begins with
// a dot (a hidden file) or holds what base::checkShownText refuses (a bidirectional control
// would show the name's end other than it is).
base::Result<std::string> saveFileName(const std::string& name, const std::string& ext);

// "*.xlsx" → ".xlsx": the extension of the first filter's first pattern ("" when it has none).
std::string filterExtension(const std::vector<app::FileFilter>& filters);

// "“name”已存在，要替换它吗？": the question before a save replaces the file `name`.
std::string replaceQuestion(const std::string& name);

}  // namespace shell
