/*
 * Sets up the disk and database states the reliability tests need: a tiny disk that can be filled,
 * a folder where one file is altered as it is opened, and direct SQLite reads and writes. Both
 * disk classes keep a setup error for error() instead of throwing, so a test checks that first.
 * DamageOnOpen answers the kernel's open requests on its own thread, which shares damaged_ with
 * damaged() under mu_. The SQLite helpers use one connection per call and turn errors into test
 * failures.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <algorithm>
#include <filesystem>

#include "core/store/data_folder.h"

namespace tbtest {

SmallDisk::SmallDisk(const std::string& size) {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
        error_ = std::string("cannot mount a tmpfs (the suite runs as root): ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // An empty error_ means the mount succeeded. The lazy unmount works even while a file there is
    // still open, and it runs before dir_ is destroyed.
    if (error_.empty()) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::string SmallDisk::fill() {
    std::string p = dir_.file("filler");
    std::ofstream out(p, std::ios::binary);
    std::string block(4096, 'f');
    // The stream fails once the disk has no room for its bytes, which ends the loop. The file
    // stays, since removing it would free the space again.
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return p;
}

DamageOnOpen::DamageOnOpen(const std::string& dir, std::string bytes) : bytes_(std::move(bytes)) {
    // Permission events need the content class, and O_RDWR makes each event's descriptor writable,
    // which watch() needs to change a byte.
    fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_CLOEXEC);
    if (fan_ < 0 || ::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, dir.c_str()) != 0) {
        error_ = std::string("cannot watch ") + dir + " with fanotify (the suite runs as root): " + std::strerror(errno);
        return;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    watcher_ = std::thread([this] { watch(); });
}

DamageOnOpen::~DamageOnOpen() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        // Joined before the descriptors are closed, so that watch() never polls a closed one.
        watcher_.join();
    }
    // Closing the group lets any open still waiting go on.
    if (fan_ >= 0) ::close(fan_);
    if (stop_ >= 0) ::close(stop_);
}

std::string DamageOnOpen::damaged() {
    std::lock_guard<std::mutex> g(mu_);
    return damaged_;
}

void DamageOnOpen::watch() {
    alignas(fanotify_event_metadata) char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Stopping goes before pending opens; the destructor releases those by closing fan_.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(fan_, buf, sizeof buf);
        if (n <= 0) continue;
        auto* m = reinterpret_cast<fanotify_event_metadata*>(buf);
        for (ssize_t len = n; FAN_EVENT_OK(m, len); m = FAN_EVENT_NEXT(m, len)) {
            if (m->fd < 0) continue;
            char link[64], path[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
            const ssize_t got = ::readlink(link, path, sizeof path - 1);
            const std::string name = got > 0 ? std::filesystem::path(std::string(path, got)).filename().string() : "";
            {
                std::lock_guard<std::mutex> g(mu_);
                // damaged_ is set only after a successful write, so a file without bytes_ leaves
                // the next open to be tried; after one hit, later opens just pass.
                if (damaged_.empty() && !name.empty() && name[0] != '.') {
                    std::string bytes;
                    char chunk[65536];
                    for (ssize_t r; (r = ::pread(m->fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()))) > 0;)
                        bytes.append(chunk, static_cast<std::size_t>(r));
                    const std::size_t at = bytes.find(bytes_);
                    if (at != std::string::npos) {
                        // Flipping the lowest bit always gives a different byte and keeps the
                        // file's size. With bytes_ "abcd" found at 100, the byte at 102 goes from
                        // 'c' to 'b'.
                        const char changed = static_cast<char>(bytes[at + bytes_.size() / 2] ^ 1);
                        if (::pwrite(m->fd, &changed, 1, static_cast<off_t>(at + bytes_.size() / 2)) == 1)
                            damaged_ = std::string(path, got);
                    }
                }
            }
            // Each event with a descriptor is answered, damaged or not, because the opener stays
            // blocked until then; the change above therefore has to come first.
            fanotify_response answer{m->fd, FAN_ALLOW};
            (void)!::write(fan_, &answer, sizeof answer);
            ::close(m->fd);
        }
    }
}

TextRows fileRows(const std::string& db, const std::string& sql) {
    TextRows out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db << ": " << (h ? sqlite3_errmsg(h) : "");
        // SQLite can hand back a handle even when opening fails, so it is closed here too; a null
        // one is ignored.
        sqlite3_close(h);
        return out;
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h);
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            out.push_back(std::move(row));
        }
        // Rows read before the error are still returned.
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

std::vector<std::string> stagedFilesLeft(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (const auto& dir : folders) {
        std::error_code ec;
        // An error, such as a missing folder, ends only this folder's walk and is not reported.
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // The staging folder's places (data_folder.h), and where an earlier version kept them.
            bool staged = name.rfind(core::kStagedImportPrefix, 0) == 0;
            for (const char* place : {core::kBackupWorkPrefix, core::kRestoreStagedFolder, core::kRestoreNewFolder,
                                      core::kRestoreOldFolder, core::kRestoreMarker})
                staged = staged || name.rfind(place, 0) == 0 || name.rfind(std::string(".") + place, 0) == 0;
            // A matching folder is listed and still walked into, but what lies inside is listed
            // only if its own name matches.
            if (staged || name.find(".part") != std::string::npos || name.rfind("tallowbrook-upload-", 0) == 0)
                out.push_back(it->path().lexically_relative(dir).string());
        }
    }
    return out;
}

void execFileSql(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db << ": " << (h ? sqlite3_errmsg(h) : "");
        sqlite3_close(h);
        return;
    }
    sqlite3_busy_timeout(h, 5000);
    char* err = nullptr;
    // Statements run in order up to the first that fails; earlier ones keep their effect unless
    // sql opened a transaction itself.
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
}

}  // namespace tbtest
