/*
 * Checks the GenerateAssetLabels call from end to end. Each test starts an app fixture, puts asset
 * rows straight into its store, calls by name with JSON arguments, and compares the returned
 * labels or the error text. Where images matter, the barcode and QR code are decoded again with
 * independent readers, so a label passes on what a scanner would see. Rows must be in the store
 * before the call, and a user logged in unless the refusal is what is tested.
 */
#include "core/ledger/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "core/store/db.h"
#include "support/app_fixture.h"
#include "symbol_reader.h"

namespace {

struct AssetRow {
    std::string no, name, dept, owner, location, date;
    double price;
};

// The ledger is filled directly: labels read whatever rows exist, however they got there.
void insertAssets(core::Store& s, const std::vector<AssetRow>& rows) {
    // Held until the function returns, so it spans the prepare and run of every row.
    auto g = s.Read();
    for (const auto& a : rows) {
        auto st = s.Database().prepare(
            "INSERT INTO asset (asset_no, name, category, dept, owner, location, purchase_date, "
            "price, status, created_at, updated_at) "
            "VALUES (?, ?, '办公设备', ?, ?, ?, ?, ?, '在用', '2025-01-02 09:00:00', "
            "'2025-01-02 09:00:00')");
        ASSERT_TRUE(st.ok()) << st.error().text();
        // The order must follow the seven placeholders; category and status are literals in the
        // SQL and take no value here.
        st->bindAll(a.no, a.name, a.dept, a.owner, a.location, a.date, a.price);
        auto r = st->run();
        // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
        // goes on with the rows inserted so far.
        ASSERT_TRUE(r.ok()) << r.error().text();
    }
}

// Numbers are in ascending order here, so a test of sorting has to request them in another order.
const std::vector<AssetRow> kLedger = {
    {"ZC-2025-0001", "联想笔记本电脑", "财务部", "张三", "三楼 301", "2025-03-15", 6999},
    {"ZC-2025-0002", "办公椅", "行政部", "李四", "", "2024-12-01", 0.5},
    {"ZC-2025-0003", "激光打印机", "技术部", "王五", "二楼机房", "2025-01-20", 1234.56},
};

// Both symbols of a label decode to its asset number at their fixed sizes.
void expectSymbolsOf(const core::Json& label) {
    const std::string no = label["assetNo"];
    SCOPED_TRACE(no);
    auto bar = labeltest::readDataUrl(label["barcode"]);
    // A URL without the PNG prefix ends here too: it decodes to no bytes, which readPng refuses as
    // not a PNG.
    ASSERT_TRUE(bar.ok) << bar.error;
    EXPECT_EQ(bar.width, 360u);
    EXPECT_EQ(bar.height, 80u);
    // The reader fills its samples only for 8-bit and 16-bit grey images, and the decoder sees the
    // high byte of each, so 0xFFFF becomes 255.
    EXPECT_EQ(bar.bitDepth, 16);
    EXPECT_EQ(bar.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(labeltest::decodeSymbol(bar, ZXing::BarcodeFormat::Code128).text(), no);

    auto qr = labeltest::readDataUrl(label["qrCode"]);
    ASSERT_TRUE(qr.ok) << qr.error;
    EXPECT_EQ(qr.width, 220u);
    EXPECT_EQ(qr.height, 220u);
    EXPECT_EQ(qr.bitDepth, 16);
    EXPECT_EQ(qr.colorType, PNG_COLOR_TYPE_GRAY);
    auto r = labeltest::decodeSymbol(qr, ZXing::BarcodeFormat::QRCode);
    EXPECT_EQ(r.text(), no);
    EXPECT_EQ(r.ecLevel(), "M");
}

// The one argument of the call: the list of asset numbers.
core::Json numbers(const std::vector<std::string>& nos) {
    // The outer array is the argument list and the inner one its first argument: {"A", "B"} gives
    // [["A","B"]], and an empty list gives [[]]. Json::array is spelled out because a plain brace
    // list holding one pair of strings would become the object {"A":"B"}.
    return core::Json::array({core::Json(nos)});
}

std::vector<std::string> numbersOf(const core::Json& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l["assetNo"]);
    return out;
}

TEST(GenerateAssetLabels, SkipsUnknownNumbersAndSortsTheRest) {
    tbtest::AppFixture f;
    f.loginOperator();
    insertAssets(f.store(), kLedger);
    // Counted after login and inserts, so only rows added by the call itself could make a
    // difference.
    auto logsBefore = f.logRows().size();

    auto labels =
        f.ok("GenerateAssetLabels", numbers({"ZC-2025-0003", "ZC-2025-0001", "ZC-2025-9999"}));
    ASSERT_EQ(labels.size(), 2u);

    // Copies, so blanking the images below leaves the labels whole for the decoding at the end.
    core::Json first = labels[0], second = labels[1];
    ASSERT_TRUE(first["barcode"].is_string() && second["qrCode"].is_string());
    std::string firstBarcode = first["barcode"], firstQr = first["qrCode"];
    // With the images blanked but their keys kept, the whole dump can be compared as text, field
    // order included.
    first["barcode"] = first["qrCode"] = "";
    second["barcode"] = second["qrCode"] = "";
    EXPECT_EQ(first.dump(),
              R"({"assetNo":"ZC-2025-0001","name":"联想笔记本电脑","dept":"财务部","owner":"张三",)"
              R"("location":"三楼 301","purchaseDate":"2025-03-15","priceText":"6999.00",)"
              R"("barcode":"","qrCode":""})");
    EXPECT_EQ(second.dump(),
              R"({"assetNo":"ZC-2025-0003","name":"激光打印机","dept":"技术部","owner":"王五",)"
              R"("location":"二楼机房","purchaseDate":"2025-01-20","priceText":"1234.56",)"
              R"("barcode":"","qrCode":""})");
    // Searching backwards from position 0 can match only at the start, so 0 means the prefix is
    // there.
    EXPECT_EQ(firstBarcode.rfind(labeltest::kDataUrlPrefix, 0), 0u);
    EXPECT_EQ(firstQr.rfind(labeltest::kDataUrlPrefix, 0), 0u);
    for (const auto& l : labels) expectSymbolsOf(l);

    // Reading labels changes nothing, so nothing is logged.
    EXPECT_EQ(f.logRows().size(), logsBefore);
}

// Covers a whole number, a padded decimal, zero, which still prints as 0.00, and a large value
// that must show neither an exponent nor digit grouping.
TEST(GenerateAssetLabels, WritesPricesWithTwoDecimals) {
    tbtest::AppFixture f;
    f.loginAdmin();
    insertAssets(f.store(), {
                                {"P-1", "甲", "财务部", "张三", "", "2025-01-01", 6999},
                                {"P-2", "乙", "财务部", "张三", "", "2025-01-01", 0.5},
                                {"P-3", "丙", "财务部", "张三", "", "2025-01-01", 0},
                                {"P-4", "丁", "财务部", "张三", "", "2025-01-01", 12345678.9},
                                {"P-5", "戊", "财务部", "张三", "", "2025-01-01", 0.07},
                            });
    auto labels = f.ok("GenerateAssetLabels", numbers({"P-1", "P-2", "P-3", "P-4", "P-5"}));
    std::vector<std::string> prices;
    for (const auto& l : labels) prices.push_back(l["priceText"]);
    EXPECT_EQ(prices, (std::vector<std::string>{"6999.00", "0.50", "0.00", "12345678.90", "0.07"}));
}

// The first bytes decide most of the order: 0x30 for 0, 0x5A for Z, 0x61 for a, 0xC3 for É. The
// number requested twice must give two labels.
TEST(GenerateAssetLabels, SortsByBytesAndKeepsRepeats) {
    tbtest::AppFixture f;
    f.loginAdmin();
    insertAssets(f.store(), {
                                {"ZC-2025-0010", "甲", "财务部", "张三", "", "2025-01-01", 1},
                                {"ZC-2025-0002", "乙", "财务部", "张三", "", "2025-01-01", 1},
                                {"a-1", "丙", "财务部", "张三", "", "2025-01-01", 1},
                                {"Éa-1", "丁", "财务部", "张三", "", "2025-01-01", 1},
                                {"0-1", "戊", "财务部", "张三", "", "2025-01-01", 1},
                            });
    auto labels = f.ok("GenerateAssetLabels",
                       numbers({"a-1", "Éa-1", "ZC-2025-0010", "0-1", "ZC-2025-0002", "a-1"}));
    // Upper case before lower case, and a non-ASCII first byte after both.
    EXPECT_EQ(numbersOf(labels), (std::vector<std::string>{"0-1", "ZC-2025-0002", "ZC-2025-0010",
                                                           "a-1", "a-1", "Éa-1"}));
    for (const auto& l : labels) expectSymbolsOf(l);
}

TEST(GenerateAssetLabels, MatchesNumbersExactly) {
    tbtest::AppFixture f;
    f.loginAdmin();
    insertAssets(f.store(), kLedger);
    // The leading space and the lower case each prevent a match. The third number is needed
    // because a call that matches nothing is an error.
    auto labels =
        f.ok("GenerateAssetLabels", numbers({" ZC-2025-0001", "zc-2025-0002", "ZC-2025-0003"}));
    EXPECT_EQ(numbersOf(labels), (std::vector<std::string>{"ZC-2025-0003"}));
}

TEST(GenerateAssetLabels, RefusesEmptyListsAndListsWithoutAssets) {
    tbtest::AppFixture f;
    f.loginAdmin();
    insertAssets(f.store(), kLedger);
    // Arguments are raw JSON so that malformed shapes can be sent: a missing or null list counts
    // as an empty selection, while a bare string or a non-string item is a format error.
    struct Case {
        core::Json args;
        std::string error;
    } cases[] = {
        {core::Json::array({core::Json::array()}), "请先选择需要打印标签的资产"},
        {core::Json::array(), "请先选择需要打印标签的资产"},
        {core::Json::array({nullptr}), "请先选择需要打印标签的资产"},
        {numbers({"ZC-2024-0001", ""}), "未找到可打印标签的资产"},
        {core::Json::array({"ZC-2025-0001"}), "参数格式不正确"},
        {core::Json::array({core::Json::array({"ZC-2025-0001", 7})}), "参数格式不正确"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.err("GenerateAssetLabels", c.args), c.error) << c.args.dump();

    // A deleted asset no longer has a label.
    {
        // The block ends this guard before the next call is made.
        auto g = f.store().Read();
        ASSERT_TRUE(f.store().Database().exec("DELETE FROM asset WHERE asset_no = 'ZC-2025-0002'").ok());
    }
    EXPECT_EQ(f.err("GenerateAssetLabels", numbers({"ZC-2025-0002"})), "未找到可打印标签的资产");
}

// One asset whose number no barcode can carry fails the whole call: no partial list.
TEST(GenerateAssetLabels, FailsWholeCallOnSymbolFailure) {
    tbtest::AppFixture f;
    f.loginAdmin();
    insertAssets(f.store(), kLedger);
    insertAssets(f.store(),
                 {
                     {"资产-甲-001", "导入资产", "财务部", "张三", "", "2025-01-01", 10},
                     {"ZC-2025-0001-ABCDEFGHIJKLMNOPQR", "长编号资产", "财务部", "张三", "",
                      "2025-01-01", 10},
                     {"Café-01", "咖啡机", "行政部", "李四", "茶水间", "2025-02-02", 899},
                 });
    EXPECT_EQ(
        f.err("GenerateAssetLabels", numbers({"ZC-2025-0001", "资产-甲-001", "ZC-2025-0003"})),
        "条码生成失败：内容含有 Code 128 无法表示的字符");
    // These 31 characters need 31 × 11 modules plus 35 for start, check and stop, which is 376,
    // too wide for 360 pixels even at one pixel per module.
    EXPECT_EQ(
        f.err("GenerateAssetLabels", numbers({"ZC-2025-0001-ABCDEFGHIJKLMNOPQR", "ZC-2025-0001"})),
        "条码生成失败：内容过长，条码宽度超出 360 像素");

    // Latin letters with accents are inside the Code 128 repertoire.
    auto labels = f.ok("GenerateAssetLabels", numbers({"Café-01"}));
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]["name"], "咖啡机");
    // é is two bytes in UTF-8; encoding them as two separate characters would decode to a
    // different text and fail here.
    expectSymbolsOf(labels[0]);
}

TEST(GenerateAssetLabels, NeedsLoginThenStore) {
    tbtest::AppFixture f;
    insertAssets(f.store(), kLedger);
    EXPECT_EQ(f.err("GenerateAssetLabels", numbers({"ZC-2025-0001"})), app::kLoginMessage);
    // An empty list is refused by the guard before it is looked at.
    EXPECT_EQ(f.err("GenerateAssetLabels", numbers({})), app::kLoginMessage);

    f.loginOperator();
    // The request refused above now succeeds, so only the login was lacking.
    EXPECT_EQ(f.ok("GenerateAssetLabels", numbers({"ZC-2025-0001"})).size(), 1u);

    // The user stays logged in, so the call gets past the login check and fails on the store.
    f.app().setStore(nullptr);
    EXPECT_EQ(f.err("GenerateAssetLabels", numbers({"ZC-2025-0001"})), app::kStoreMessage);
}

}  // namespace
