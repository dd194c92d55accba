// Queries against a database file with SQLite directly, for the reliability suites (whole-file
// reads and writes are in support/temp_dir.h).
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tbtest {

using TextRows = std::vector<std::vector<std::string>>;

// A tmpfs of the given size ("256k", "6m") mounted on a fresh folder (the suite runs as root);
// unmounted on destruction.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& error() const { return error_; }
    std::string path() const { return dir_.path(); }
    // Writes a filler file until the disk is full; gives its path.
    std::string fill();

private:
    TempDir dir_;
    std::string error_;
};

// A disk that damages what it gives back: the first file opened in `dir` under a name not
// beginning with '.' (a finished file, not one being written beside it) gets the byte in the
// middle of the first run of `bytes` in it changed, before that open returns. Seen through
// fanotify's permission events (the suite runs as root), so that the damage lies between the
// writer's last write and the next reader's first read whatever the timing.
class DamageOnOpen {
public:
    DamageOnOpen(const std::string& dir, std::string bytes);
    ~DamageOnOpen();
    DamageOnOpen(const DamageOnOpen&) = delete;
    DamageOnOpen& operator=(const DamageOnOpen&) = delete;
    const std::string& error() const { return error_; }
    // The file damaged, once one was.
    std::string damaged();

private:
    void watch();

    std::string bytes_, error_;
    int fan_ = -1, stop_ = -1;
    std::mutex mu_;
    std::string damaged_;
    std::thread watcher_;
};

// Every row of a query against a database file opened read-only, each column as text (NULL as
// "NULL"). Adds a test failure when the file cannot be opened or the query fails.
TextRows fileRows(const std::string& db, const std::string& sql);
// What a backup, a restore or an import preview leaves while it runs, below any of the
// folders: archives being written beside their target (".part"), work and restore folders in
// the data folder, staged previews, browser mode's upload folders. Paths relative to their folder.
std::vector<std::string> stagedFilesLeft(const std::vector<std::string>& folders);

// Runs statements without rows against a database file (the program may have it open: the
// busy time-out waits for its transactions). Adds a test failure when they fail.
void execFileSql(const std::string& db, const std::string& sql);

}  // namespace tbtest
