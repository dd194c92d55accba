/*
 * Pins the names and paths that the data folder functions return, by comparing them with strings
 * spelled out in full. One sample folder runs through a table of cases; each result is checked,
 * then entered in a set to show that no two places share a path. The suffixes of the database's
 * side files and the parts of a staged import's name are fixed the same way, so changing a
 * constant fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "core/store/data_folder.h"

// The data folder's layout: these names are on the users' disks, and the next version must
// find them where this one put them.
TEST(DataFolder, EveryPlaceHasItsOneName) {
    const std::string d = "/home/李四/.config/Tallowbrook";
    // Current and earlier layouts are checked side by side: the earlier one kept its restore files
    // as dot names directly in the data folder, the current one keeps them below staging.
    const core::RestorePlaces now = core::restorePlaces(d), before = core::earlierRestorePlaces(d);
    const core::WorkFolders work = core::backupWorkFolders(d), earlierWork = core::earlierBackupWorkFolders(d);
    struct Case {
        const char* what;
        std::string got, want;
    } cases[] = {
        {"database", core::databasePath(d), d + "/tallowbrook.db"},
        {"lock", core::lockPath(d), d + "/tallowbrook.lock"},
        {"pictures", core::imagesFolder(d), d + "/images"},
        {"attachments", core::attachmentsFolder(d), d + "/attachments"},
        {"backups", core::backupsFolder(d), d + "/backups"},
        {"exports", core::exportsFolder(d), d + "/exports"},
        {"staging", core::stagingFolder(d), d + "/staging"},
        {"staged archive", now.staged, d + "/staging/restore-staged"},
        {"extracted data", now.incoming, d + "/staging/restore-new"},
        {"replaced data", now.aside, d + "/staging/restore-old"},
        {"marker", now.marker, d + "/staging/restore-marker"},
        {"backup work", work.in + "/" + work.prefix, d + "/staging/backup-"},
        {"earlier staged archive", before.staged, d + "/.restore-staged"},
        {"earlier extracted data", before.incoming, d + "/.restore-new"},
        {"earlier replaced data", before.aside, d + "/.restore-old"},
        {"earlier marker", before.marker, d + "/.restore-marker"},
        {"earlier backup work", earlierWork.in + "/" + earlierWork.prefix, d + "/.backup-"},
        {"a folder given with its slash", core::databasePath(d + "/"), d + "/tallowbrook.db"},
        {"the folder's own name", core::pathIn("/home/李四/.config", core::kDataFolderName), d},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
        // This case is meant to give the same path as "database", so it would fail the test for
        // duplicates.
        if (std::string(c.what) != "a folder given with its slash") {
            EXPECT_TRUE(seen.insert(c.got).second) << c.what;
        }
    }
    // Comparing sets ignores the order but catches a suffix missing or added. These are the files
    // SQLite keeps beside a database: write-ahead log, shared memory and rollback journal.
    std::set<std::string> suffixes(std::begin(core::kDatabaseSideSuffixes), std::end(core::kDatabaseSideSuffixes));
    EXPECT_EQ(suffixes, (std::set<std::string>{"-wal", "-shm", "-journal"}));
}

// What a staged import is made of, below the staging folder.
TEST(DataFolder, AStagedImportsNames) {
    // Joined in the order prefix, id, suffix, with "0123" as a sample id. The std::string is
    // needed because two C strings cannot be added.
    EXPECT_EQ(std::string(core::kStagedImportPrefix) + "0123" + core::kClaimedImportSuffix, "import-0123.confirming");
    EXPECT_EQ(std::string(core::kStagedImportBook) + ".xlsx", "book.xlsx");
    EXPECT_STREQ(core::kStagedImportAbout, "about.json");
    EXPECT_STREQ(core::kRestoreCheckFolder, "check");
    EXPECT_STREQ(core::kBackupTargetNote, "target");
}
