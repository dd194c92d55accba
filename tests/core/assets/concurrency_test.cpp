#include <gtest/gtest.h>

#include <thread>

#include "asset_test_util.h"
#include "core/assets.h"

namespace assettest {
namespace {

core::ImageInput kept(const std::string& path) { return {path, "", ""}; }
core::ImageInput fresh(const std::string& name, const std::string& bytes) {
    return {"", name, dataUrl(bytes)};
}

core::AssetInput input(const std::string& no, std::vector<core::ImageInput> images) {
    core::AssetInput in;
    in.assetNo = no;
    in.name = "并发测试";
    in.category = "电子设备";
    in.dept = "信息中心";
    in.owner = "张三";
    in.purchaseDate = "2025-01-01";
    in.price = 1;
    in.images = std::move(images);
    return in;
}

// Two saves of one asset at the same time, one dropping picture A and one keeping it: in
// whatever order their steps interleave, every picture row left behind names a file that
// exists, and no file of a listed picture is gone.
TEST(ConcurrentSaves, NeverLeaveARowWithoutItsFile) {
    tbtest::StoreFixture fx;
    core::Store& s = fx.store();
    const std::string big(512 * 1024, 'p');  // widens the window between read and commit
    for (int round = 0; round < 12; ++round) {
        auto created = core::SaveAsset(s, input("", {fresh("a.png", "A")}));
        ASSERT_TRUE(created.ok()) << created.error().text();
        const std::string no = created->assetNo;
        const std::string pathA = (*created->images)[0].filePath;

        base::Status r1, r2;
        std::thread t1([&] {
            auto r = core::SaveAsset(s, input(no, {fresh("p.png", big)}));
            if (!r) r1 = r.error();
        });
        std::thread t2([&] {
            auto r = core::SaveAsset(s, input(no, {kept(pathA), fresh("q.png", big)}));
            if (!r) r2 = r.error();
        });
        t1.join();
        t2.join();
        ASSERT_TRUE(r1.ok()) << r1.error().text();
        ASSERT_TRUE(r2.ok()) << r2.error().text();

        auto rows = tbtest::queryRows(s, "SELECT file_path FROM asset_image WHERE asset_no = '" +
                                             no + "'");
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) EXPECT_TRUE(fs::exists(row[0])) << "round " << round << ": " << row[0];
    }
}

}  // namespace
}  // namespace assettest
