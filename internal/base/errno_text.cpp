/*
 * Maps errno values to fixed Chinese sentences, and pathError puts the path before them to make an
 * Error. The path kind changes the wording for ENOENT and EEXIST alone.
 */
#include "base/errno_text.h"

#include <cerrno>

#include "base/text.h"

namespace base {

std::string errnoText(int err, PathKind kind) {
    const bool folder = kind == PathKind::Folder;
    switch (err) {
        case ENOENT: return folder ? "目录不存在" : "文件不存在";
        case EEXIST: return folder ? "目录已存在" : "文件已存在";
        case EACCES:
        case EPERM: return "没有权限";
        // Stands outside the #ifdef, so a full disk reaches the shared return even where EDQUOT is
        // not defined.
        case ENOSPC:
#ifdef EDQUOT  // no quotas in the Windows C runtime
        case EDQUOT:
#endif
            return "磁盘空间不足";
        case EROFS: return "只读文件系统";
        case ENOTDIR: return "不是目录";
        case EISDIR: return "是一个目录";
        case EMFILE:
        case ENFILE: return "打开的文件过多";
        case EIO: return "磁盘读写错误";
        case ENAMETOOLONG: return "文件名过长";
        case EXDEV: return "不能跨文件系统移动";
        case ENOTEMPTY: return "目录不为空";
        case EBUSY:
        case ETXTBSY: return "文件正被占用";
        case ELOOP: return "符号链接层数过多";
        case EFBIG: return "文件过大";
        case ENOMEM: return "内存不足";
        case EINVAL: return "参数无效";
        // The number is kept, as nothing else would tell one unlisted error from another.
        default: return format("系统错误（错误码 %d）", err);
    }
}

Error pathError(const std::string& path, int err, PathKind kind) { return Error(path + "：" + errnoText(err, kind)); }

}  // namespace base
