#include "files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <algorithm>
#include <filesystem>

namespace tbtest {

SmallDisk::SmallDisk(const std::string& size) {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
        error_ = std::string("cannot mount a tmpfs (the suite runs as root): ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    if (error_.empty()) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

std::string SmallDisk::fill() {
    std::string p = dir_.file("filler");
    std::ofstream out(p, std::ios::binary);
    std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    return p;
}

TextRows fileRows(const std::string& db, const std::string& sql) {
    TextRows out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db << ": " << (h ? sqlite3_errmsg(h) : "");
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
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.find(".part") != std::string::npos || name.rfind(".backup-", 0) == 0 ||
                name.rfind(".restore-", 0) == 0 || name.rfind("import-", 0) == 0 ||
                name.rfind("tallowbrook-upload-", 0) == 0)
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
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) ADD_FAILURE() << sql << ": " << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
}

}  // namespace tbtest
