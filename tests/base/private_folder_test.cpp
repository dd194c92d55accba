/*
 * Checks that makePrivateFolder creates a new folder under a prefix, open to its owner alone, and
 * on failure returns an empty path with errno set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/private_folder.h"
#include "support/temp_dir.h"

TEST(PrivateFolder, MadeNewEachTimeForItsOwnerAlone) {
    tbtest::TempDir dir;
    const std::string prefix = dir.file(".work-");
    // With the mask cleared, mode 0700 can only come from the function itself.
    const ::mode_t old = ::umask(0);
    const std::string a = base::makePrivateFolder(prefix), b = base::makePrivateFolder(prefix);
    ::umask(old);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const std::string& made : {a, b}) {
        EXPECT_EQ(made.substr(0, prefix.size()), prefix);
        EXPECT_EQ(made.size(), prefix.size() + 6);
        struct stat st{};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(PrivateFolder, FailureGivesNoPathAndTheErrno) {
    tbtest::TempDir dir;
    // Cleared first, so an ENOENT left by an earlier call cannot pass for this one.
    errno = 0;
    EXPECT_EQ(base::makePrivateFolder(dir.file("missing/.work-")), "");
    EXPECT_EQ(errno, ENOENT);
}
