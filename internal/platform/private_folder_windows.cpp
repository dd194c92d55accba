/*
 * Makes a randomly named folder with CreateDirectoryW, drawing a new name after each collision and
 * giving up with EEXIST after 100.
 */
#include "platform/private_folder.h"

#include <cerrno>

#include "platform/paths.h"
#include "platform/system.h"
#include "platform/windows_support.h"

namespace platform {

// mkdtemp's way: six random letters or digits, tried again while the name is taken.
std::string makePrivateFolder(const std::string& prefix) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    win::OwnerOnly owner(true);
    if (!owner.ok()) {
        win::lastErrno();
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        randomBytes(r, sizeof r);
        std::string name = prefix;
        // The terminator is left out, giving 62 characters: a byte of 200 picks index 14, the
        // letter O.
        for (unsigned char c : r) name += kChars[c % (sizeof kChars - 1)];
        if (CreateDirectoryW(pathFromUtf8(name).c_str(), owner.attributes())) return name;
        // Only a taken name is worth another draw; a missing parent would fail each time.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            win::lastErrno();
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

}  // namespace platform
