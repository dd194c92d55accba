/*
 * Walks the shortest path through a fresh application, from no users through the first login to
 * the start-up data with its seeded categories, departments and label defaults.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"

TEST(Registry, FirstAdminLoginAndBootstrapData) {
    tbtest::AppFixture f;
    EXPECT_EQ(f.ok("GetBootstrap")["hasUsers"], false);
    f.loginAdmin();
    auto data = f.ok("GetBootstrapData");
    EXPECT_EQ(data["user"]["username"], "admin");
    EXPECT_EQ(data["categories"].size(), 6u);
    EXPECT_EQ(data["departments"].size(), 7u);
    EXPECT_EQ(data["label"].dump(),
              R"({"width":50,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})");
}
