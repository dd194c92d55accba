// A temporary folder only its owner may enter, for writing a file that is then renamed into
// place: no other user can swap the file inside for a link between its closing and the rename.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Makes a new folder named `prefix` (UTF-8) and six random characters, its owner's alone (mode
// 0700 by mkdtemp; on Windows an ACL granting only the owner), and gives its path; "" on
// failure, with errno set.
std::string makePrivateFolder(const std::string& prefix);

class PrivateFolder {
public:
    // Makes a new private folder beside `target`, in the same folder, so that a rename from it
    // into place stays on one file system.
    explicit PrivateFolder(const std::filesystem::path& target);
    // Removes the files named through file() that are still there, then the folder.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool made() const { return !path_.empty(); }
    int error() const { return error_; }  // errno of the failed making
    const std::string& path() const { return path_; }
    // The path of a file of that name inside the folder.
    std::string file(const std::string& name);

private:
    std::string path_;
    int error_ = 0;
    std::vector<std::string> files_;
};

}  // namespace platform
