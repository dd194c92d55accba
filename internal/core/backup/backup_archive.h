// The backup archive: a zip holding the database snapshot (deflated) and the picture and
// attachment files (stored as they are) under their names in the data folder (data_folder.h),
// and "manifest.json" (backup_manifest.h). Reading one trusts nothing in it: names, kinds, sizes
// and checksums are checked as the bytes come, and every refusal is "备份文件无效：{reason}".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/backup/backup_manifest.h"
#include "core/backup/checksums.h"
#include "core/backup/database_checks.h"

namespace core {

// What the writer knows of the database entry it deflated: the length of each of its pieces,
// each of which inflates on its own (see parallel_deflate.h), so that reading the archive
// back can inflate them on several threads.
struct WrittenArchive {
    std::vector<std::uint64_t> dbPieces;
};

// Writes the archive under a hidden name beside `target` (0600), flushes it and renames it
// into place. Pictures and attachments are stored, the database deflated. The manifest's
// files are filled in here, in the sources' order: those it lists already (hashed by the
// caller) as they are, the others hashed now. On failure nothing is left beside the target.
base::Result<WrittenArchive> writeArchive(const std::string& target, const std::vector<ArchiveSource>& sources,
                                          Manifest manifest);

// Removes what a writeArchive of `target` cut short by a crash left beside it: the hidden
// archive and libzip's own temporary copies of it. `target` itself is not touched.
void removeArchiveParts(const std::string& target);

// Only the manifest, for a listing: the archive's names and kinds are checked, the bytes of
// the other entries are not read.
base::Result<Manifest> readManifest(const std::string& path);

// How much of an archive a check writes.
enum class Extract {
    None,      // checksums only: the archive this program just wrote from a checked snapshot
    Database,  // the database too, checked itself
    All,       // the database (checked) and every file, each flushed
};

// Reads the whole archive back and checks it: every entry named safely, listed once in the
// manifest, no picture or attachment larger than the program takes in ("图片超过 5MB：…",
// "附件超过 20MB：…"), with the manifest's size and checksum (entries read on a few threads).
// Unless `extract` is None the database is extracted into `workDir`/tallowbrook.db and must
// pass integrity_check, have this program's schema and the manifest's row counts; with All it
// comes out first, and of the other files only those its picture and attachment rows name
// are written, when the free space takes them. Nothing outside `workDir` is written. Told
// what the writer knows (`written`, for the archive this program just wrote), the
// database's pieces are inflated on several threads.
base::Result<Manifest> verifyArchive(const std::string& path, const std::string& workDir, Extract extract,
                                     const WrittenArchive* written = nullptr);

}  // namespace core
