#include <gtest/gtest.h>

#include "asset_test_util.h"
#include "core/ledger/assets.h"

namespace assettest {
namespace {

using Numbering = LedgerTest;

TEST_F(Numbering, FollowsTheLargestStoredSequenceOfTheYear) {
    struct Case {
        std::vector<std::string> stored;
        const char* next;
    } cases[] = {
        {{}, "ZC-2025-0001"},
        {{"ZC-2025-0001", "ZC-2025-0009"}, "ZC-2025-0010"},
        {{"ZC-2025-9999"}, "ZC-2025-10000"},
        {{"ZC-2025-10000", "ZC-2025-0002"}, "ZC-2025-10001"},
        // Four pieces, or no integer at the start of the third: ignored.
        {{"ZC-2025-0003", "ZC-2025-0500-A", "ZC-2025-X1", "ZC-2025-"}, "ZC-2025-0004"},
        // Text after the integer is ignored; a sign and leading zeros are allowed.
        {{"ZC-2025-0020abc", "ZC-2025-+0007"}, "ZC-2025-0021"},
        // LIKE ignores ASCII case; other years and other codes do not count.
        {{"zc-2025-0030", "ZC-2024-0999", "LY-2025-0999", "A-001"}, "ZC-2025-0031"},
    };
    for (const auto& c : cases) {
        tbtest::execSql(store(), "DELETE FROM asset");
        for (const auto& no : c.stored) insertAsset(no);
        EXPECT_EQ(f.ok("GetNextAssetNo"), c.next) << testing::PrintToString(c.stored);
    }
}

TEST_F(Numbering, NewAssetsTakeTheNextNumberAndGetNextReservesNothing) {
    insertAsset("ZC-2025-0041");
    EXPECT_EQ(f.ok("GetNextAssetNo"), "ZC-2025-0042");
    EXPECT_EQ(f.ok("GetNextAssetNo"), "ZC-2025-0042");
    EXPECT_EQ(save(validInput())["assetNo"], "ZC-2025-0042");
    EXPECT_EQ(save(validInput())["assetNo"], "ZC-2025-0043");
    EXPECT_EQ(f.ok("GetNextAssetNo"), "ZC-2025-0044");
}

TEST_F(Numbering, RestartsInANewYear) {
    clock.set({2025, 12, 31, 23, 59, 59});
    EXPECT_EQ(save(validInput())["assetNo"], "ZC-2025-0001");
    EXPECT_EQ(save(validInput())["assetNo"], "ZC-2025-0002");
    clock.advanceSeconds(1);
    EXPECT_EQ(f.ok("GetNextAssetNo"), "ZC-2026-0001");
    EXPECT_EQ(save(validInput())["assetNo"], "ZC-2026-0001");
    EXPECT_EQ(tbtest::queryText(store(), "SELECT created_at FROM asset WHERE asset_no = 'ZC-2026-0001'"),
              "2026-01-01 00:00:00");
}

// What an import uses: one read, then counting up in memory.
TEST_F(Numbering, SequenceOfAGivenYearForImports) {
    insertAsset("ZC-2024-0006");
    insertAsset("ZC-2025-0002");
    auto seq = core::nextAssetSeq(store(), 2024);
    ASSERT_TRUE(seq.ok());
    EXPECT_EQ(*seq, 7);
    EXPECT_EQ(core::formatAssetNo(2024, *seq), "ZC-2024-0007");
    EXPECT_EQ(core::formatAssetNo(2024, 12345), "ZC-2024-12345");
    EXPECT_EQ(*core::nextAssetSeq(store(), 2023), 1);
    EXPECT_EQ(core::assetNoPrefix(2025), "ZC-2025-");
    EXPECT_EQ(*core::NextAssetNo(store()), "ZC-2025-0003");
}

}  // namespace
}  // namespace assettest
