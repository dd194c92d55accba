#include "base/private_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base {

PrivateFolder::PrivateFolder(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // A short hidden name, so a long chosen name cannot push it past the limit.
    std::string tmpl = (dir / ".tallowbrook-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
    else error_ = errno;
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
