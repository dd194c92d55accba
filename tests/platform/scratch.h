// What the platform suite's tests share, on either system: a scratch folder, whole-file reads
// and writes through the layer, and the system's own view of whether a path is private.
#pragma once

#include <filesystem>
#include <string>

namespace pftest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& utf8Name) const;

private:
    std::filesystem::path path_;
};

// Writes the bytes to a new file through platform::openFile, flushed; false on any failure.
bool writeNew(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes read through platform::openFile ("" when it cannot be opened).
std::string readAll(const std::filesystem::path& path);

// Whether a file or folder is its owner's alone as the system keeps it: mode 0600 (a folder
// 0700) on POSIX; on Windows a DACL allowing the current user everything and nobody else anything.
bool ownerOnly(const std::filesystem::path& path);

// For its life nothing is masked out of a new file's mode (umask 0 on POSIX, nothing to do on
// Windows), so a private mode is the layer's own doing.
class NoCreationMask {
public:
    NoCreationMask();
    ~NoCreationMask();

private:
    unsigned old_;
};

}  // namespace pftest
