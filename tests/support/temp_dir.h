// Test helpers: a temporary data directory, the files below a folder, a store opened in it, a
// settable clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace tbtest {

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Every regular file below `dir`, relative names, sorted.
std::vector<std::string> filesBelow(const std::string& dir);

// What a restore or a backup left in the data folder: each of their work places
// (data_folder.h), this version's or an earlier one's, that exists, relative to the folder,
// sorted.
std::vector<std::string> workLeft(const std::string& dataDir);

// A file's bytes (empty when it cannot be read).
std::string readFile(const std::string& path);
// Writes `bytes` to `path`, making its folders first.
void writeFile(const std::string& path, const std::string& bytes);

// Points TALLOWBROOK_DATA_DIR at a new temporary folder and opens the store there.
class StoreFixture {
public:
    StoreFixture();
    ~StoreFixture();
    core::Store& store() { return *store_; }
    const std::string& dataDir() const { return dir_.path(); }
    // Closes and opens the store again on the same folder (a restart).
    void reopen();
    // Closes the store and lets go of its folder's lock, as a program that ended.
    void close();

private:
    TempDir dir_;
    std::unique_ptr<core::Store> store_;
};

// Fixes the clock at a local time for the life of the object.
class FixedClock {
public:
    explicit FixedClock(const core::LocalTime& t);
    ~FixedClock();
    void set(const core::LocalTime& t);
    void advanceSeconds(int s);

private:
    core::TimePoint t_;
};

}  // namespace tbtest
