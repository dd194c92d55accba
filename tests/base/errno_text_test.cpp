/*
 * Pins the exact Chinese wording for errno values and for whole path errors. A table runs each
 * pair of error and PathKind through base::errnoText, and a second test checks that
 * base::pathError puts the path and a full-width colon before that wording. A change of wording or
 * punctuation therefore fails here.
 */
#include "base/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using base::PathKind;

TEST(ErrnoText, CommonErrorsReadInChinese) {
    struct Case {
        int err;
        PathKind kind;
        const char* text;
    };
    // ENOENT and EEXIST stand here once for a file and once for a folder because their wording
    // depends on the kind. ECONNREFUSED shows the fallback for an error without its own wording:
    // the number itself, 111 on Linux.
    const Case cases[] = {
        {ENOENT, PathKind::File, "文件不存在"},
        {ENOENT, PathKind::Folder, "目录不存在"},
        {EEXIST, PathKind::File, "文件已存在"},
        {EEXIST, PathKind::Folder, "目录已存在"},
        {EACCES, PathKind::File, "没有权限"},
        {EPERM, PathKind::Folder, "没有权限"},
        {ENOSPC, PathKind::File, "磁盘空间不足"},
        {EDQUOT, PathKind::File, "磁盘空间不足"},
        {EROFS, PathKind::Folder, "只读文件系统"},
        {ENOTDIR, PathKind::Folder, "不是目录"},
        {EISDIR, PathKind::File, "是一个目录"},
        {EMFILE, PathKind::File, "打开的文件过多"},
        {ENFILE, PathKind::File, "打开的文件过多"},
        {EIO, PathKind::File, "磁盘读写错误"},
        {ENAMETOOLONG, PathKind::File, "文件名过长"},
        {EXDEV, PathKind::File, "不能跨文件系统移动"},
        {ENOTEMPTY, PathKind::Folder, "目录不为空"},
        {EBUSY, PathKind::File, "文件正被占用"},
        {ETXTBSY, PathKind::File, "文件正被占用"},
        {ELOOP, PathKind::File, "符号链接层数过多"},
        {EFBIG, PathKind::File, "文件过大"},
        {ENOMEM, PathKind::File, "内存不足"},
        {EINVAL, PathKind::File, "参数无效"},
        {ECONNREFUSED, PathKind::File, "系统错误（错误码 111）"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::errnoText(c.err, c.kind), c.text) << c.err;
}

TEST(ErrnoText, APathErrorNamesThePathFirst) {
    EXPECT_EQ(base::pathError("/proc/备份", ENOENT, PathKind::Folder).text(), "/proc/备份：目录不存在");
    EXPECT_EQ(base::pathError("/data/栖簿安.db", EACCES).text(), "/data/栖簿安.db：没有权限");
}

}  // namespace
