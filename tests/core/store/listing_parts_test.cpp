// The parts every list query shares: a record's column declaration, the keyword test and
// the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/store/columns.h"
#include "core/store/db.h"
#include "support/temp_dir.h"

namespace {

// Target of the column declaration below. Each member has a starting value, so one that no column
// fills can be recognised after a read.
struct Item {
    std::int64_t id = 0;
    std::string name;
    double price = 0;
    int years = 0;
    bool out = false;
    // Left out of the declaration on purpose: reading a row must not change it.
    std::string untouched = "default";
};

// Ties five select items to five fields by position. The flag is computed in SQL, so it arrives as
// 0 or 1 whatever number the column holds.
constexpr auto kItemColumns = core::columns<Item>(
    "id, name, price, years, out_flag <> 0",
    [](Item& i) {
        // std::tie gives references, so a read writes straight into the item. The order must
        // follow the select list: the build compares just the number of items, and two fields
        // swapped would still compile.
        return std::tie(i.id, i.name, i.price, i.years, i.out);
    });

class ListingPartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = core::Db::open("file:" + dir_.file("l.db"));
        ASSERT_TRUE(db.ok()) << db.error().text();
        db_ = std::move(*db);
        // The rows differ where the keyword cases need it: Laptop and laptop in two cases, a NULL
        // note, and notes that contain the LIKE wildcards "_" and "%".
        ASSERT_TRUE(db_->exec("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, note TEXT, price REAL, "
                              "years INTEGER, out_flag INTEGER);"
                              "INSERT INTO item VALUES (1, 'Laptop', 'desk 3', 4999.5, 5, 1);"
                              "INSERT INTO item VALUES (2, '打印机', 'a_b', 1200, 3, 0);"
                              "INSERT INTO item VALUES (3, 'laptop bag', NULL, 80, 1, 0);"
                              "INSERT INTO item VALUES (4, 'Desk', '100%', 650.25, 10, 0)")
                        .ok());
    }

    // The ids the keyword test picks, in id order.
    std::vector<std::int64_t> matching(std::initializer_list<const char*> cols, const std::string& text) {
        core::Where w;
        w.contains(cols, text);
        // w.sql follows the table name directly, so it has to bring its own leading space and
        // WHERE, or be empty when there is no condition.
        auto st = db_->prepare("SELECT id FROM item" + w.sql + " ORDER BY id");
        // An EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(st.ok()) << st.error().text();
        auto ids = core::collect(st->bindList(w.params), [](const core::Stmt& r) { return r.colInt(0); });
        EXPECT_TRUE(ids.ok());
        return *ids;
    }

    // Declared before db_, so the connection is destroyed before the folder object that holds its
    // file.
    tbtest::TempDir dir_;
    std::unique_ptr<core::Db> db_;
};

TEST_F(ListingPartsTest, TheDeclarationGivesTheSelectListAndReadsEveryColumnIntoItsField) {
    EXPECT_EQ(kItemColumns.list(), "id, name, price, years, out_flag <> 0");
    auto st = db_->prepare(kItemColumns.select(" FROM item WHERE id IN (1, 2) ORDER BY id"));
    ASSERT_TRUE(st.ok()) << st.error().text();
    auto items = core::collect(*st, kItemColumns);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items->size(), 2u);
    const Item& a = (*items)[0];
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.name, "Laptop");
    EXPECT_DOUBLE_EQ(a.price, 4999.5);
    EXPECT_EQ(a.years, 5);
    EXPECT_TRUE(a.out);
    EXPECT_EQ(a.untouched, "default");
    EXPECT_EQ((*items)[1].name, "打印机");
    EXPECT_FALSE((*items)[1].out);
}

// What the declaration counts against its fields (a list that differs does not build).
TEST(SelectItems, CountsTheItemsOfASelectList) {
    static_assert(core::selectItems("id") == 1);
    static_assert(core::selectItems("id, name, price") == 3);
    // Commas within parentheses belong to the item: the one inside COALESCE does not count, which
    // leaves two separators and three items.
    static_assert(core::selectItems("r.id, COALESCE(a.name, ''), a.x") == 3);
    // Nested parentheses and a quoted comma are both skipped, so the single comma between the two
    // items gives 2.
    static_assert(core::selectItems("EXISTS (SELECT 1 FROM t WHERE t.a IN (1, 2)), ','") == 2);
    static_assert(decltype(kItemColumns)::count() == 5);
    EXPECT_EQ(core::selectItems(kItemColumns.list()), 5u);
}

TEST_F(ListingPartsTest, TheDeclarationReadsFromAGivenColumnOn) {
    // note takes column 0 and moves the declared columns to 1 through 5; this is what a query
    // joining several records needs.
    auto st = db_->prepare("SELECT note, " + kItemColumns.list() + " FROM item WHERE id = 4");
    ASSERT_TRUE(st.ok()) << st.error().text();
    // Steps onto the row first, since read() takes its values from the current row.
    ASSERT_TRUE(*st->step());
    Item d = kItemColumns.read(*st, 1);
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.name, "Desk");
    EXPECT_DOUBLE_EQ(d.price, 650.25);
    EXPECT_EQ(d.years, 10);
}

TEST_F(ListingPartsTest, TheKeywordTestPicksWhatLikePicks) {
    struct Case {
        std::vector<const char*> cols;
        std::string text;
        std::vector<std::int64_t> ids;
    };
    const Case cases[] = {
        {{"name"}, "laptop", {1, 3}},           // ASCII letters in either case
        {{"name"}, "  LAPTOP ", {1, 3}},        // trimmed
        {{"name", "note"}, "desk", {1, 4}},     // any of the columns
        {{"name"}, "打印", {2}},
        {{"note"}, "a_b", {2}},                 // LIKE's own wildcard: "_" is any one character
        {{"note"}, "0%", {4}},
        {{"note"}, "%", {1, 2, 4}},             // a NULL column matches nothing
        {{"name"}, "", {1, 2, 3, 4}},           // blank: no condition
        {{"name"}, " \t", {1, 2, 3, 4}},
        {{"name"}, "chair", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> got;
        // matching() takes an initializer_list, which cannot be made from a vector at run time, so
        // the two lengths are written out. A case can name one or two columns.
        if (c.cols.size() == 1) got = matching({c.cols[0]}, c.text);
        else got = matching({c.cols[0], c.cols[1]}, c.text);
        EXPECT_EQ(got, c.ids) << "text [" << c.text << "]";
    }
}

TEST(PageOf, FirstPageOfTwentyUnlessAskedOtherwise) {
    struct Case {
        int page, pageSize;
        std::int64_t size, offset;
    };
    // Zero and negative values fall back to page 1 and size 20. The offset is (page - 1) * size:
    // page 3 gives 2 * 20 = 40. In the last case the product is far beyond 32 bits, so the
    // multiplication must be done in 64.
    const Case cases[] = {
        {0, 0, 20, 0}, {1, 0, 20, 0}, {-3, -1, 20, 0}, {3, 0, 20, 40},
        {2, 50, 50, 50}, {1, core::kAllRows, core::kAllRows, 0},
        {2147483647, 2147483647, 2147483647, 2147483646LL * 2147483647LL},
    };
    for (const Case& c : cases) {
        core::Page p = core::pageOf(c.page, c.pageSize);
        EXPECT_EQ(p.size, c.size) << c.page << " " << c.pageSize;
        EXPECT_EQ(p.offset, c.offset) << c.page << " " << c.pageSize;
    }
}

}  // namespace
