#include "base/private_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base {

std::string makePrivateFolder(const std::string& prefix) {
    std::string tmpl = prefix + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

PrivateFolder::PrivateFolder(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // A short hidden name, so a long chosen name cannot push it past the limit.
    path_ = makePrivateFolder((dir / ".tallowbrook-").string());
    if (path_.empty()) error_ = errno;
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir(path_.c_str());
}

std::string PrivateFolder::file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
}

}  // namespace base
