// What the Windows implementations share: system codes as errno values, and the security of
// things made for their owner alone.
#pragma once

// winsock2.h before windows.h, which would bring the old winsock.h otherwise (the sources of a
// library are compiled in batches, so the first Windows header of a batch decides).
#include <winsock2.h>
#include <windows.h>

namespace platform::win {

// The errno value for a system error code, for callers that report errno values.
int errnoOf(DWORD code);
// errnoOf(GetLastError()), also stored in errno.
int lastErrno();

// A DACL granting the current user everything and nobody else anything, cut from inheritance;
// a folder's entry is inherited by what is made inside.
class OwnerOnly {
public:
    explicit OwnerOnly(bool folder);
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    bool ok() const { return dacl_ != nullptr; }
    SECURITY_ATTRIBUTES* attributes() { return ok() ? &sa_ : nullptr; }
    PACL dacl() const { return dacl_; }

private:
    PACL dacl_ = nullptr;
    SECURITY_DESCRIPTOR sd_{};
    SECURITY_ATTRIBUTES sa_{};
};

// Sets the owner-only DACL on an open handle (opened with WRITE_DAC); 0 or the errno.
int restrictHandle(HANDLE h, bool folder);

}  // namespace platform::win
