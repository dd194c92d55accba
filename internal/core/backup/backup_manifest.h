// The backup archive's manifest ("manifest.json"): format, program version, time, the picture
// and attachment folders the rows' paths were written for, the row count of every table, and
// each entry's size and SHA-256; and the names an archive may hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/data_folder.h"

namespace core {

// The archive layout this program writes and reads; a newer one is refused.
inline constexpr int kBackupFormat = 1;
// The program's version, as the build gives it.
extern const char* const kProgramVersion;
// The archive holds the data folder's own names.
inline constexpr const char* kDbEntry = kDatabaseFile;
inline constexpr const char* kManifestEntry = "manifest.json";

struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

struct Manifest {
    int format = kBackupFormat;
    std::string version = kProgramVersion;
    std::string createdAt;
    // The picture and attachment folders the rows' paths were written for.
    std::string imageRoot, attachmentRoot;
    std::map<std::string, std::int64_t> counts;  // table → rows
    std::vector<ManifestFile> files;
};

// "备份文件无效：" + reason.
base::Error invalidBackup(const std::string& reason);

// A name the archive may hold: the database, the manifest, or a file two or more levels
// below the picture or attachment folder, with no empty, "." or ".." part, no backslash,
// valid UTF-8.
bool safeEntryName(const std::string& name);

// An entry's name fit for a message: valid UTF-8, at most about 120 bytes.
std::string shownEntryName(const std::string& name);

std::string manifestText(const Manifest& m);
// The manifest's fields, each of its kind, and no file listed twice; a format newer than
// this program's is refused with its number.
base::Result<Manifest> parseManifest(const std::string& text);

}  // namespace core
