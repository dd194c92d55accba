// Every path inside the data folder, named here once: nothing else spells them.
//
//   <data folder>                   $TALLOWBROOK_DATA_DIR, else $XDG_CONFIG_HOME (or
//                                   ~/.config)/Tallowbrook
//     tallowbrook.db                the database, with SQLite's -wal, -shm (or -journal) beside it
//     tallowbrook.lock              the folder lock (data_lock.h)
//     images/<asset folder>/…       the assets' pictures
//     attachments/<asset folder>/…  the assets' attachments
//     backups/                      automatic backups, unless the settings name another folder
//     exports/                      browser mode's saves when there is neither --export-dir nor
//                                   ~/Downloads
//     staging/                      the files the program stages; none outlives a start
//       import-<id>/                an import preview's copy of the chosen file (book.<ext>) and
//                                   about.json; import-<id>.confirming while it is confirmed
//       restore-staged/<id>/        the archive chosen for a restore, and check/ while it is checked
//       restore-new/                a restore's extracted data, swapped in by renames
//       restore-old/                the data it replaced, until the swap is done
//       restore-marker              a swap is under way: the next start finishes it
//       backup-XXXXXX/              a backup's snapshot and the links to its files; "target"
//                                   names the archive it writes
//
// The staging folder lies inside the data folder, so that its renames into place stay on one
// file system. An earlier version kept a restore's and a backup's work at the top of the data
// folder, under the same names with a dot before them (".restore-new", ".backup-XXXXXX"): the
// start still finishes or removes what it left there.
#pragma once

#include <string>

namespace core {

// The data folder's own name, below the user's configuration folder.
inline constexpr const char* kDataFolderName = "Tallowbrook";

inline constexpr const char* kDatabaseFile = "tallowbrook.db";
// SQLite's files beside the database: the write-ahead log, its shared memory, a rollback journal.
inline constexpr const char* kDatabaseSideSuffixes[] = {"-wal", "-shm", "-journal"};
inline constexpr const char* kLockFile = "tallowbrook.lock";
inline constexpr const char* kImagesFolder = "images";
inline constexpr const char* kAttachmentsFolder = "attachments";
inline constexpr const char* kBackupsFolder = "backups";
inline constexpr const char* kExportsFolder = "exports";
inline constexpr const char* kStagingFolder = "staging";

// Inside the staging folder.
inline constexpr const char* kStagedImportPrefix = "import-";
inline constexpr const char* kClaimedImportSuffix = ".confirming";
inline constexpr const char* kStagedImportAbout = "about.json";
inline constexpr const char* kStagedImportBook = "book";
inline constexpr const char* kRestoreStagedFolder = "restore-staged";
inline constexpr const char* kRestoreCheckFolder = "check";
inline constexpr const char* kRestoreNewFolder = "restore-new";
inline constexpr const char* kRestoreOldFolder = "restore-old";
inline constexpr const char* kRestoreMarker = "restore-marker";
inline constexpr const char* kBackupWorkPrefix = "backup-";
inline constexpr const char* kBackupTargetNote = "target";

// `name` inside the folder `dir`.
std::string pathIn(const std::string& dir, const std::string& name);

std::string databasePath(const std::string& dataDir);
std::string lockPath(const std::string& dataDir);
std::string imagesFolder(const std::string& dataDir);
std::string attachmentsFolder(const std::string& dataDir);
std::string backupsFolder(const std::string& dataDir);
std::string exportsFolder(const std::string& dataDir);
std::string stagingFolder(const std::string& dataDir);

// Where a restore works: in the staging folder, or where an earlier version worked.
struct RestorePlaces {
    std::string staged, incoming, aside, marker;
};
RestorePlaces restorePlaces(const std::string& dataDir);
RestorePlaces earlierRestorePlaces(const std::string& dataDir);

// The folder a backup's work folders are made in, and the start of their names there; and
// where an earlier version made them.
struct WorkFolders {
    std::string in, prefix;
};
WorkFolders backupWorkFolders(const std::string& dataDir);
WorkFolders earlierBackupWorkFolders(const std::string& dataDir);

}  // namespace core
