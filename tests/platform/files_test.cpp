/*
 * Runs the platform file layer against real files: open modes, owner-only permissions,
 * replacement, free space, UTF-8 names, locks and folder holds. Each test makes its own Scratch
 * folder, so no test sees another's files. Failure is expected in two shapes: openFile returns -1
 * and sets errno, while makeFolder, restrictToOwner, replaceFile, FileLock::open and
 * FolderHold::hold return the error number itself, with 0 for success. Tests of the mode given to
 * new files and folders keep a NoCreationMask alive, or the process umask could hide a mode that
 * is too wide.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Every byte a text mode would translate or stop at: CR LF, a lone LF, Ctrl-Z, NUL, 0xFF.
const std::string kAwkwardBytes("a\r\nb\nc\x1a" "d\0e\xff\r", 12);

TEST(PlatformFiles, BytesComeBackAsWritten) {
    pftest::Scratch dir;
    ASSERT_TRUE(pftest::writeNew(dir / "bytes.bin", kAwkwardBytes));
    // The size on disk is checked too: a translation on writing that is undone on reading would
    // give equal bytes back, but the file would not hold exactly 12.
    EXPECT_EQ(fs::file_size(dir / "bytes.bin"), kAwkwardBytes.size());
    EXPECT_EQ(pftest::readAll(dir / "bytes.bin"), kAwkwardBytes);
}

TEST(PlatformFiles, NewFilesAreTheOwnersAlone) {
    pftest::Scratch dir;
    pftest::NoCreationMask open;
    for (platform::Open how : {platform::Open::CreateNew, platform::Open::Replace, platform::Open::ReadWrite}) {
        // The mode's number in the name gives each mode a path that does not exist yet, so Replace
        // and ReadWrite must create the file as well.
        const fs::path p = dir / ("made-" + std::to_string(static_cast<int>(how)));
        int fd = platform::openFile(p, how);
        ASSERT_GE(fd, 0) << static_cast<int>(how);
        EXPECT_TRUE(pftest::ownerOnly(p)) << static_cast<int>(how);
        ::close(fd);
    }
}

TEST(PlatformFiles, NewFolderIsTheOwnersAlone) {
    pftest::Scratch dir;
    pftest::NoCreationMask open;
    ASSERT_EQ(platform::makeFolder(dir / "图片"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "图片"));
    EXPECT_TRUE(pftest::ownerOnly(dir / "图片"));
    EXPECT_EQ(platform::makeFolder(dir / "图片"), EEXIST);
    // A missing parent is an error; it is not created on the way.
    EXPECT_EQ(platform::makeFolder(dir / "missing" / "图片"), ENOENT);
}

TEST(PlatformFiles, ShareableFileKeepsTheUsualMode) {
    pftest::Scratch dir;
    pftest::NoCreationMask open;
    int fd = platform::openFile(dir / "资产清单.xlsx", platform::Open::CreateNewShareable);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Relies on the mask being 0: under a umask of 077 an ordinary 0666 would also end as 0600 and
    // look private.
    EXPECT_FALSE(pftest::ownerOnly(dir / "资产清单.xlsx"));
    errno = 0;
    EXPECT_EQ(platform::openFile(dir / "资产清单.xlsx", platform::Open::CreateNewShareable), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST(PlatformFiles, CreateNewRefusesAnExistingFile) {
    pftest::Scratch dir;
    ASSERT_TRUE(pftest::writeNew(dir / "once", "first"));
    // Cleared first, so an EEXIST seen below was set by this call.
    errno = 0;
    EXPECT_EQ(platform::openFile(dir / "once", platform::Open::CreateNew), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pftest::readAll(dir / "once"), "first");
}

TEST(PlatformFiles, MissingFileGivesEnoent) {
    pftest::Scratch dir;
    errno = 0;
    EXPECT_EQ(platform::openFile(dir / "missing", platform::Open::Read), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, ExistingFileAndFolderNarrowedToTheOwner) {
    pftest::Scratch dir;
    std::ofstream(dir / "wide.txt") << "x";
    fs::create_directory(dir / "wide");
    // On POSIX these start as 0644 for the file and 0751 for the folder, and must end as 0600 and
    // 0700.
    fs::permissions(dir / "wide.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "wide", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EQ(platform::restrictToOwner(dir / "wide.txt"), 0);
    EXPECT_EQ(platform::restrictToOwner(dir / "wide"), 0);
    EXPECT_TRUE(pftest::ownerOnly(dir / "wide.txt"));
    EXPECT_TRUE(pftest::ownerOnly(dir / "wide"));
    EXPECT_EQ(platform::restrictToOwner(dir / "missing"), ENOENT);
}

TEST(PlatformFiles, ReplaceTakesThePlaceOfAnExistingFile) {
    pftest::Scratch dir;
    ASSERT_TRUE(pftest::writeNew(dir / "target", "old contents"));
    ASSERT_TRUE(pftest::writeNew(dir / "incoming", kAwkwardBytes));
    ASSERT_EQ(platform::replaceFile(dir / "incoming", dir / "target"), 0);
    EXPECT_EQ(pftest::readAll(dir / "target"), kAwkwardBytes);
    EXPECT_FALSE(fs::exists(dir / "incoming"));
    platform::flushFolder(dir.path());
    // The first call moved the source away, so a second one fails, and that failure must leave the
    // target's contents alone.
    EXPECT_EQ(platform::replaceFile(dir / "incoming", dir / "target"), ENOENT);
    EXPECT_EQ(pftest::readAll(dir / "target"), kAwkwardBytes);
}

TEST(PlatformFiles, FreeSpaceOfAFolder) {
    pftest::Scratch dir;
    const auto free = platform::freeSpace(dir.path());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(platform::freeSpace(dir / "missing").has_value());
}

TEST(PlatformFiles, ChineseNamesRoundTrip) {
    pftest::Scratch dir;
    const std::string name = "资产清单.xlsx";
    const fs::path p = dir.path() / platform::pathFromUtf8(name);
    EXPECT_EQ(platform::utf8(p.filename()), name);
    ASSERT_TRUE(pftest::writeNew(p, kAwkwardBytes));
    std::vector<std::string> listed;
    for (const auto& e : fs::directory_iterator(dir.path())) listed.push_back(platform::utf8(e.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{name});
    EXPECT_EQ(pftest::readAll(platform::pathFromUtf8(platform::utf8(p))), kAwkwardBytes);
}

// Two FileLock objects on one file compete even inside one process. Exclusive is refused with Held
// while the other object has a shared lock, and granted once that object is closed.
TEST(PlatformLock, SharedByManyAloneByOne) {
    pftest::Scratch dir;
    const fs::path lockFile = dir / ".lock";
    platform::FileLock a, b;
    ASSERT_EQ(a.open(lockFile), 0);
    ASSERT_EQ(b.open(lockFile), 0);
    EXPECT_TRUE(pftest::ownerOnly(lockFile));
    a.lockShared();
    b.lockShared();
    EXPECT_EQ(a.tryExclusive(), platform::FileLock::Try::Held);
    // Taken again so that the next steps do not depend on whether the refused attempt kept the
    // shared lock.
    a.lockShared();
    b.close();
    EXPECT_FALSE(b.isOpen());
    EXPECT_EQ(a.tryExclusive(), platform::FileLock::Try::Taken);
    ASSERT_EQ(b.open(lockFile), 0);
    EXPECT_EQ(b.tryExclusive(), platform::FileLock::Try::Held);
    // Steps down from exclusive to shared, which still keeps b out.
    a.lockShared();
    EXPECT_EQ(b.tryExclusive(), platform::FileLock::Try::Held);
    a.close();
    EXPECT_EQ(b.tryExclusive(), platform::FileLock::Try::Taken);
}

TEST(PlatformLock, NoFileNoLock) {
    pftest::Scratch dir;
    platform::FileLock lock;
    EXPECT_EQ(lock.open(dir / "missing" / ".lock"), ENOENT);
    EXPECT_FALSE(lock.isOpen());
    // An unopened lock answers Failed, distinct from Held, so a caller can tell an error from a
    // competitor.
    EXPECT_EQ(lock.tryExclusive(), platform::FileLock::Try::Failed);
}

TEST(PlatformFolderHold, HeldFolderIsNotAbandoned) {
    pftest::Scratch dir;
    fs::create_directory(dir / "上传");
    {
        platform::FolderHold hold;
        ASSERT_EQ(hold.hold(dir / "上传"), 0);
        EXPECT_FALSE(platform::FolderHold::abandoned(dir / "上传"));
        hold.release();
        // The folder itself still exists; abandoned means that nobody holds it. The same object
        // can then hold it again.
        EXPECT_TRUE(platform::FolderHold::abandoned(dir / "上传"));
        ASSERT_EQ(hold.hold(dir / "上传"), 0);
        EXPECT_FALSE(platform::FolderHold::abandoned(dir / "上传"));
    }
    // Leaving the block destroyed the hold without a call to release, and that must free the
    // folder too.
    EXPECT_TRUE(platform::FolderHold::abandoned(dir / "上传"));
    // A folder that does not exist does not count as abandoned.
    EXPECT_FALSE(platform::FolderHold::abandoned(dir / "missing"));
    platform::FolderHold none;
    EXPECT_EQ(none.hold(dir / "missing"), ENOENT);
}

}  // namespace
