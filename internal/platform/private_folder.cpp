#include "platform/private_folder.h"

#include <cerrno>
#include <system_error>

#include "platform/paths.h"

namespace platform {

PrivateFolder::PrivateFolder(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // A short hidden name, so a long chosen name cannot push it past the limit.
    path_ = makePrivateFolder(utf8(dir / ".tallowbrook-"));
    if (path_.empty()) error_ = errno;
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    for (const std::string& f : files_) std::filesystem::remove(pathFromUtf8(f), ec);
    std::filesystem::remove(pathFromUtf8(path_), ec);
}

std::string PrivateFolder::file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
}

}  // namespace platform
