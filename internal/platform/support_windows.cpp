/*
 * Turns Windows error codes into errno values and builds the security attributes that keep an
 * object to the current user. OwnerOnly takes the user's SID from the process token, makes a
 * one-entry access list of it and ties that to a descriptor it holds itself. restrictHandle puts
 * such a descriptor on a handle already open.
 */
#include "platform/windows_support.h"

#include <aclapi.h>

#include <cerrno>
#include <vector>

namespace platform::win {

// Several codes share one errno, and a code without a case becomes EIO, so only ERROR_SUCCESS
// gives 0.
int errnoOf(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return EINVAL;
    default: return EIO;
    }
}

// Later system calls may overwrite the last error, so this belongs directly after the failed one.
int lastErrno() {
    errno = errnoOf(GetLastError());
    return errno;
}

OwnerOnly::OwnerOnly(bool folder) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    // A SID varies in length: this call has no buffer and serves only to report the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    CloseHandle(token);
    if (!got) return;
    EXPLICIT_ACCESS_W ea{};
    ea.grfAccessPermissions = FILE_ALL_ACCESS;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // The SID lies inside buf, which has to live until SetEntriesInAclW has copied it into the
    // list.
    ea.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &ea, nullptr, &acl) != ERROR_SUCCESS) return;
    // The protected flag keeps a parent folder's inheritable entries out of the list.
    if (!InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        LocalFree(acl);
        return;
    }
    // Stored only after each step has succeeded, since ok() tests it. sd_ refers to the list
    // without copying it, so the list is freed with the object and not before.
    dacl_ = acl;
    sa_.nLength = sizeof sa_;
    // Points into this same object: the attributes are valid only while it lives.
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() {
    if (dacl_) LocalFree(dacl_);
}

int restrictHandle(HANDLE h, bool folder) {
    OwnerOnly owner(folder);
    if (!owner.ok()) return lastErrno();
    // The whole descriptor, its protection included: Wine's SetSecurityInfo keeps the entries a
    // file's mode bits give it.
    if (!SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner.attributes()->lpSecurityDescriptor))
        return lastErrno();
    return 0;
}

}  // namespace platform::win
