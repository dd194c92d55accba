// The backup archive: a zip holding the database snapshot ("tallowbrook.db", deflated), the
// picture and attachment files ("images/…", "attachments/…", stored as they are) and
// "manifest.json" (format, program version, time, the row count of every table, and each
// entry's size and SHA-256). Reading one trusts nothing in it: names, kinds, sizes and
// checksums are checked as the bytes come, and every refusal is "备份文件无效：{reason}".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace core {

// The archive layout this program writes and reads; a newer one is refused.
inline constexpr int kBackupFormat = 1;
inline constexpr const char* kProgramVersion = "1.0.0";
inline constexpr const char* kDbEntry = "tallowbrook.db";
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

// One file to store: its entry name and where its bytes are now.
struct ArchiveSource {
    std::string entry, source;
};

// "备份文件无效：" + reason.
base::Error invalidBackup(const std::string& reason);

// Lower-case hex SHA-256 of a file's bytes, with its size.
base::Result<ManifestFile> hashFile(const std::string& path, const std::string& entry);

// Writes the archive under a hidden name beside `target` (0600), flushes it and renames it
// into place. Pictures and attachments are stored, the database deflated. The manifest's
// files are filled in here. On failure nothing is left beside the target.
base::Status writeArchive(const std::string& target, const std::vector<ArchiveSource>& sources,
                          Manifest manifest);

// Only the manifest, for a listing: the archive's names and kinds are checked, the bytes of
// the other entries are not read.
base::Result<Manifest> readManifest(const std::string& path);

// Reads the whole archive back and checks it: every entry named safely, listed once in the
// manifest, with the manifest's size and checksum; the database extracted into
// `workDir`/tallowbrook.db passes integrity_check, has the schema's tables and the manifest's
// row counts. With `extractFiles` the pictures and attachments are written below `workDir`
// too (each flushed). Nothing outside `workDir` is written.
base::Result<Manifest> verifyArchive(const std::string& path, const std::string& workDir, bool extractFiles);

// The row counts of every table of a database file named tallowbrook.db, after an
// integrity_check when asked.
base::Result<std::map<std::string, std::int64_t>> tableCounts(const std::string& dbPath, bool checkIntegrity);

}  // namespace core
