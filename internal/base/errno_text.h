// The Chinese text of a failed system call's errno: the user reads this, never the platform's
// English (strerror, std::error_code::message()).
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// What a missing path was meant to be: "文件不存在" or "目录不存在", "文件已存在" or "目录已存在".
enum class PathKind { File, Folder };

std::string errnoText(int err, PathKind kind = PathKind::File);

// "path：" + errnoText(err, kind), the cause of a failed call on that path.
Error pathError(const std::string& path, int err, PathKind kind = PathKind::File);

}  // namespace base
