/*
 * Builds the paths inside the data folder by joining names onto it; this is string work only, and
 * nothing here looks at or creates anything on disk.
 */
#include "core/store/data_folder.h"

namespace core {

// An empty dir gives the bare name, a relative path, and not "/name" at the root of the file
// system. A slash already at the end is not doubled: "/data/" and "images" give "/data/images".
std::string pathIn(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string databasePath(const std::string& dataDir) { return pathIn(dataDir, kDatabaseFile); }
std::string lockPath(const std::string& dataDir) { return pathIn(dataDir, kLockFile); }
std::string imagesFolder(const std::string& dataDir) { return pathIn(dataDir, kImagesFolder); }
std::string attachmentsFolder(const std::string& dataDir) { return pathIn(dataDir, kAttachmentsFolder); }
std::string backupsFolder(const std::string& dataDir) { return pathIn(dataDir, kBackupsFolder); }
std::string exportsFolder(const std::string& dataDir) { return pathIn(dataDir, kExportsFolder); }
std::string stagingFolder(const std::string& dataDir) { return pathIn(dataDir, kStagingFolder); }

namespace {

// The order must follow RestorePlaces (staged, incoming, aside, marker): all four are strings, so
// a swapped pair would still compile.
RestorePlaces restorePlacesIn(const std::string& dir, const std::string& lead) {
    return {pathIn(dir, lead + kRestoreStagedFolder), pathIn(dir, lead + kRestoreNewFolder),
            pathIn(dir, lead + kRestoreOldFolder), pathIn(dir, lead + kRestoreMarker)};
}

}  // namespace

RestorePlaces restorePlaces(const std::string& dataDir) { return restorePlacesIn(stagingFolder(dataDir), ""); }
RestorePlaces earlierRestorePlaces(const std::string& dataDir) { return restorePlacesIn(dataDir, "."); }

WorkFolders backupWorkFolders(const std::string& dataDir) { return {stagingFolder(dataDir), kBackupWorkPrefix}; }
WorkFolders earlierBackupWorkFolders(const std::string& dataDir) {
    return {dataDir, std::string(".") + kBackupWorkPrefix};
}

}  // namespace core
