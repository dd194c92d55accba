// Shared set-up for the asset ledger tests: a valid input, picture data URLs made with glib's
// independent base64 encoder, file helpers and a clock fixed at a known moment.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/store/json.h"
#include "core/store/timeutil.h"
#include "support/app_fixture.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace assettest {

namespace fs = std::filesystem;
using tbtest::readFile;
using tbtest::writeFile;

// 14 March 2025, 09:30:05 local time: "today" for every test that fixes the clock.
inline const core::LocalTime kMoment{2025, 3, 14, 9, 30, 5};
inline const char* const kToday = "2025-03-14";
inline const char* const kNowText = "2025-03-14 09:30:05";
inline const char* const kStamp = "20250314093005";

// An input that passes every check on kToday.
inline core::Json validInput() {
    return {{"name", "笔记本电脑"},     {"category", "电子设备"}, {"model", "X1 Carbon"},
            {"brand", "联想"},          {"dept", "信息中心"},     {"owner", "张三"},
            {"location", "三楼机房"},   {"purchaseDate", "2025-01-10"},
            {"price", 6999.5},          {"status", "在用"},       {"lifeYears", 5},
            {"residualRate", 5},        {"remark", "备用机"},     {"images", core::Json::array()}};
}

// The positional arguments of a call. (A braced list holding one Json would copy it instead
// of making an array of it.)
template <class... T>
core::Json args(const T&... v) {
    core::Json a = core::Json::array();
    (a.push_back(core::Json(v)), ...);
    return a;
}

inline std::string base64(const std::string& bytes) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(b);
    g_free(b);
    return out;
}

inline std::string base64Decode(const std::string& text) {
    gsize n = 0;
    guchar* b = g_base64_decode(text.c_str(), &n);
    std::string out(reinterpret_cast<const char*>(b), n);
    g_free(b);
    return out;
}

inline std::string dataUrl(const std::string& bytes, const std::string& type = "image/png") {
    return "data:" + type + ";base64," + base64(bytes);
}

// A new picture entry of a save.
inline core::Json newImage(const std::string& fileName, const std::string& bytes) {
    return {{"path", ""}, {"fileName", fileName}, {"data", dataUrl(bytes)}};
}
// A stored picture kept by a save.
inline core::Json keptImage(const std::string& path) {
    return {{"path", path}, {"fileName", ""}, {"data", ""}};
}

inline unsigned modeOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> listFolder(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Logged in as the administrator with the clock at kMoment.
class LedgerTest : public ::testing::Test {
protected:
    tbtest::FixedClock clock{kMoment};
    tbtest::AppFixture f;

    void SetUp() override { f.loginAdmin(); }

    core::Store& store() { return f.store(); }
    std::string imageDir() { return store().ImageDir(); }
    std::string count(const std::string& table) {
        return tbtest::queryText(store(), "SELECT COUNT(*) FROM " + table);
    }
    // Saves through the bound operation and gives the saved asset.
    core::Json save(const core::Json& in) { return f.ok("SaveAsset", args(in)); }
    // An asset row written directly, as an import would leave it.
    void insertAsset(const std::string& no, const std::string& createdAt = kNowText,
                     double price = 100) {
        tbtest::execSql(store(),
                        "INSERT INTO asset (asset_no, name, category, dept, owner, purchase_date, "
                        "price, status, created_at, updated_at) VALUES ('" + no +
                            "', '导入资产', '电子设备', '信息中心', '李四', '2025-01-01', " +
                            std::to_string(price) + ", '在用', '" + createdAt + "', '" +
                            createdAt + "')");
    }
    void insertIssue(const std::string& issueNo, const std::string& assetNo,
                     const std::string& status) {
        tbtest::execSql(store(),
                        "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, "
                        "issue_date, status, created_at) VALUES ('" + issueNo + "', '" + assetNo +
                            "', '王五', '行政部', '2025-03-01', '" + status + "', '" + kNowText +
                            "')");
    }
};

}  // namespace assettest
