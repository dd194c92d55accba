/*
 * Checks how a path's ending is added, read and compared. The paths are plain text and no file is
 * made for them. Adding and comparing must agree, so the first test passes each result of
 * withExtension back to hasExtension.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/extension.h"

TEST(Extension, AddedUnlessThePathEndsWithItInAnyCase) {
    struct Case {
        const char* path;
        const char* ext;
        const char* out;
    } cases[] = {
        {"/tmp/报表", ".xlsx", "/tmp/报表.xlsx"},        {"/tmp/报表.xlsx", ".xlsx", "/tmp/报表.xlsx"},
        {"/tmp/报表.XLSX", ".xlsx", "/tmp/报表.XLSX"},  {"/tmp/报表.Xlsx", ".xlsx", "/tmp/报表.Xlsx"},
        {"/tmp/报表.xls", ".xlsx", "/tmp/报表.xls.xlsx"}, {"/tmp/a.b/报表", ".xlsx", "/tmp/a.b/报表.xlsx"},
        {"/tmp/a", "", "/tmp/a"},                      {"/b/整库", ".zip", "/b/整库.zip"},
        {"/b/整库.ZIP", ".zip", "/b/整库.ZIP"},          {"/b/整库.zip.bak", ".zip", "/b/整库.zip.bak.zip"},
        {"", ".zip", ".zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::withExtension(c.path, c.ext), c.out) << c.path;
        // Holds for the empty ending too: "/tmp/a" with "" stays as it is and still counts as
        // having it.
        EXPECT_TRUE(base::hasExtension(base::withExtension(c.path, c.ext), c.ext)) << c.path;
    }
}

// A dot in a folder's name gives no ending, and a backslash separates names as a slash does.
TEST(Extension, LowerCasedFromTheLastDotOfTheLastName) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"资产.XLSX", ".xlsx"},     {"/tmp/资产.Csv", ".csv"},  {"/tmp/a.b/资产", ""},
        {"C:\\a.b\\资产", ""},      {"照片.tar.GZ", ".gz"},     {"/tmp/.png", ".png"},
        {"资产.", "."},             {"", ""},                  {"/tmp/照片.JPEG", ".jpeg"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::lowerExtension(c.path), c.ext) << c.path;
}

TEST(Extension, HasExtensionComparesTheEndWithoutCase) {
    EXPECT_TRUE(base::hasExtension("/x/导入.CSV", ".csv"));
    EXPECT_TRUE(base::hasExtension("/x/导入.xls", ".xls"));
    EXPECT_FALSE(base::hasExtension("/x/导入.xlsx", ".xls"));
    // The path is shorter than the ending, so the comparison must not start before its first
    // character.
    EXPECT_FALSE(base::hasExtension("sv", ".csv"));
}
