/*
 * Judges whether a path is private by reading its DACL and comparing the SID of each allowing
 * entry with the current user's and the system's. The user must have full access in a single
 * entry, and an entry for anyone else makes the answer false. NoCreationMask changes nothing here.
 */
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "scratch.h"

namespace pftest {

namespace {

// Returns the raw TOKEN_USER bytes, or an empty vector on failure. The first query only asks for
// the size, since the SID follows the structure and varies in length.
std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    std::vector<unsigned char> buf;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buf;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buf.resize(size);
    if (!size || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) buf.clear();
    CloseHandle(token);
    return buf;
}

}  // namespace

bool ownerOnly(const std::filesystem::path& path) {
    // Backup semantics are needed to open a folder, and the reparse flag opens a link itself
    // rather than its target.
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    CloseHandle(h);
    if (rc != ERROR_SUCCESS) return false;
    // The owner with everything; besides, at most the system itself (Wine reports an entry of its
    // own for SYSTEM beside the ones set), nobody.
    const std::vector<unsigned char> user = currentUser();
    // An unknown user or a null DACL, which grants everyone full access, settles the answer as
    // false and skips the loop.
    bool owner = false, other = user.empty() || !dacl;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    for (DWORD i = 0; !other && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            other = true;
            break;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // a denial narrows further
        PSID sid = &allowed->SidStart;
        if (EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid))
            owner = owner || (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        else if (!system || !EqualSid(sid, system))
            other = true;
    }
    if (system) FreeSid(system);
    const bool only = owner && !other;
    // The dacl pointer points into this descriptor, so it is freed only after the loop.
    LocalFree(sd);
    return only;
}

NoCreationMask::NoCreationMask() : old_(0) {}

NoCreationMask::~NoCreationMask() = default;

}  // namespace pftest
