#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "asset_test_util.h"
#include "core/ledger/assets.h"
#include "core/system/dicts.h"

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

// Another process of the program on the same data folder writes, and commits, while a call
// that checks a rule waits for the write lock: the check sees that write, because it runs
// inside the call's own transaction, not before it.
TEST(OtherProcess, AWriteCommittedWhileACallWaitsIsSeenByItsCheck) {
    struct Case {
        const char* name;
        const char* otherWrite;  // "{no}" stands for the asset's number
        std::function<base::Status(core::Store&, const std::string& no)> call;
        const char* message;
        const char* check;  // a query that must still give `want` afterwards
        const char* want;
    } cases[] = {
        {"an asset issued before it is deleted",
         "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
         "created_at) VALUES ('LY-1', '{no}', '李四', '信息中心', '2025-01-02', '领用中', "
         "'2025-01-02 00:00:00')",
         [](core::Store& s, const std::string& no) { return core::DeleteAsset(s, no); },
         "该资产正在领用中，请先办理归还后再删除", "SELECT COUNT(*) FROM asset WHERE asset_no = '{no}'",
         "1"},
        {"a category taken into use before it is deleted",
         "UPDATE asset SET category = '新分类' WHERE asset_no = '{no}'",
         [](core::Store& s, const std::string&) -> base::Status {
             auto id = tbtest::queryText(s, "SELECT id FROM category WHERE name = '新分类'");
             return core::DeleteOption(s, core::kCategoryKind, std::stoll(id));
         },
         "该名称已被资产使用，不能删除，可改为停用", "SELECT COUNT(*) FROM category WHERE name = '新分类'",
         "1"},
        {"a category disabled before a save of it writes",
         "UPDATE category SET enabled = 0 WHERE name = '新分类'",
         [](core::Store& s, const std::string&) -> base::Status {
             auto in = input("", {});
             in.category = "新分类";
             auto r = core::SaveAsset(s, in);
             if (!r) return r.error();
             return {};
         },
         "资产分类不存在或已停用", "SELECT COUNT(*) FROM asset WHERE category = '新分类'", "0"},
    };
    auto withNo = [](std::string sql, const std::string& no) {
        if (auto at = sql.find("{no}"); at != std::string::npos) sql.replace(at, 4, no);
        return sql;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tbtest::StoreFixture fx;
        core::Store& s = fx.store();
        ASSERT_TRUE(core::SaveOption(s, core::kCategoryKind, {0, "新分类", true}).ok());
        auto created = core::SaveAsset(s, input("", {}));
        ASSERT_TRUE(created.ok()) << created.error().text();
        const std::string no = created->assetNo;

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((fx.dataDir() + "/tallowbrook.db").c_str(), &other), SQLITE_OK);
        const std::string write = "BEGIN IMMEDIATE; " + withNo(c.otherWrite, no);
        ASSERT_EQ(sqlite3_exec(other, write.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(other);
        // The store's connection tells when the call meets the other write's lock: only then
        // is that write committed, so the call waits on it rather than coming after it.
        struct Waiting {
            std::mutex mu;
            std::condition_variable cv;
            bool waiting = false;
        } w;
        sqlite3_busy_handler(s.Database().handle(), [](void* p, int) -> int {
            auto* w = static_cast<Waiting*>(p);
            {
                std::lock_guard g(w->mu);
                w->waiting = true;
            }
            w->cv.notify_all();
            std::this_thread::yield();
            return 1;  // tried again until the lock is free
        }, &w);
        base::Status result;
        std::thread call([&] { result = c.call(s, no); });
        {
            std::unique_lock g(w.mu);
            EXPECT_TRUE(w.cv.wait_for(g, std::chrono::seconds(30), [&] { return w.waiting; })) << "the call never waited";
        }
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        call.join();
        sqlite3_busy_timeout(s.Database().handle(), 5000);
        sqlite3_close(other);

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.message);
        EXPECT_EQ(tbtest::queryText(s, withNo(c.check, no)), c.want);
    }
}

}  // namespace
}  // namespace assettest
