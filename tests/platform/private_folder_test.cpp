/*
 * Checks private working folders at two levels: makePrivateFolder, which returns a path or an
 * empty string with errno set, and PrivateFolder, which owns such a folder for its scope and keeps
 * the error number itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "platform/private_folder.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, MadeNewEachTimeForItsOwnerAlone) {
    pftest::Scratch dir;
    const std::string prefix = platform::utf8(dir / "工作-");
    pftest::NoCreationMask open;
    const std::string a = platform::makePrivateFolder(prefix), b = platform::makePrivateFolder(prefix);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string& made : {a, b}) {
        EXPECT_EQ(made.substr(0, prefix.size()), prefix);
        // The name is the prefix plus six characters, which differ between the two calls.
        EXPECT_EQ(made.size(), prefix.size() + 6);
        EXPECT_TRUE(fs::is_directory(platform::pathFromUtf8(made)));
        EXPECT_TRUE(pftest::ownerOnly(platform::pathFromUtf8(made)));
    }
}

TEST(PrivateFolder, FailureGivesNoPathAndTheErrno) {
    pftest::Scratch dir;
    errno = 0;
    EXPECT_EQ(platform::makePrivateFolder(platform::utf8(dir / "missing" / ".work-")), "");
    EXPECT_EQ(errno, ENOENT);
}

TEST(PrivateFolder, GoesWithTheFilesNamedInIt) {
    pftest::Scratch dir;
    std::string inside;
    {
        platform::PrivateFolder folder(dir / "资产清单.xlsx");
        ASSERT_TRUE(folder.made());
        inside = folder.path();
        // The folder is made beside the file it is named for, not in the system's temporary
        // folder.
        EXPECT_EQ(platform::pathFromUtf8(inside).parent_path(), dir.path());
        ASSERT_TRUE(pftest::writeNew(platform::pathFromUtf8(folder.file("资产清单.xlsx")), "x"));
    }
    // The folder still had a file in it, so the destructor must remove the contents as well.
    EXPECT_FALSE(fs::exists(platform::pathFromUtf8(inside)));
    platform::PrivateFolder none(dir / "missing" / "t.xlsx");
    EXPECT_FALSE(none.made());
    EXPECT_EQ(none.error(), ENOENT);
}

}  // namespace
