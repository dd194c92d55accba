/*
 * Checks how the label template is kept as one JSON text under the setting key label_template, and
 * what comes back when that text is absent, partial or damaged. The read tests plant raw text with
 * SetSetting and compare the parsed template dumped again, so one string comparison covers the
 * fields and their order. The save tests go the other way and look at the stored text. Each test
 * has its own StoreFixture, so dropping a table in one leaves the others alone.
 */
#include <gtest/gtest.h>

#include "core/ledger/label_template.h"
#include "core/store/store.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

const std::string kDefaultJson =
    R"({"width":50,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})";

// Dumps what GetLabelTemplate parsed, not the stored text. The status check is an EXPECT because
// gtest's ASSERT macros need a function that returns void.
std::string read(core::Store& s) {
    auto r = core::GetLabelTemplate(s);
    EXPECT_TRUE(r.status.ok()) << r.status.error().text();
    return core::Json(r.tpl).dump();
}

// The show flags stay as LabelTemplate sets them. The title given here is not blank, so a save
// does not swap in the default one.
core::LabelTemplate tpl(double w, double h, int font, const std::string& title = "标签") {
    core::LabelTemplate t;
    t.width = w;
    t.height = h;
    t.fontSize = font;
    t.title = title;
    return t;
}

}  // namespace

TEST(LabelTemplateRead, StoredTextsOverTheDefaults) {
    tbtest::StoreFixture f;
    // Ends up as 10001 zeros. The text built from them is valid JSON, so it is refused for its
    // bulk and not its syntax.
    std::string manyValues = "0";
    for (int k = 0; k < 10000; ++k) manyValues += ",0";
    struct Case {
        std::string stored, want;
    } cases[] = {
        {"", kDefaultJson},
        {R"({"width":80})",
         R"({"width":80,"height":30,"fontSize":9,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})"},
        {R"({"height":42.5,"showOwner":true,"title":"","extra":[1,2],"fontSize":null})",
         R"({"width":50,"height":42.5,"fontSize":9,"showName":true,"showDept":true,"showOwner":true,"showPrice":false,"showDate":true,"title":""})"},
        {R"({"width":300,"fontSize":2})",  // reading does not validate
         R"({"width":300,"height":30,"fontSize":2,"showName":true,"showDept":true,"showOwner":false,"showPrice":false,"showDate":true,"title":"栖簿安 Tallowbrook"})"},
        {"{}", kDefaultJson},
        {"null", kDefaultJson},
        // Damaged or of the wrong shape: the defaults, never a half-read copy.
        {"not json at all", kDefaultJson},
        {R"({"width":80,)", kDefaultJson},
        {"[1,2,3]", kDefaultJson},
        {"42", kDefaultJson},
        {R"({"width":80,"height":"40"})", kDefaultJson},
        {R"({"width":80,"fontSize":9.5})", kDefaultJson},
        {R"({"width":80,"showName":1})", kDefaultJson},
        {R"({"width":true})", kDefaultJson},
        {R"({"width":80,"title":7})", kDefaultJson},
        {R"({"fontSize":99999999999})", kDefaultJson},
        // Far more than a template holds, or nested deeper (planted texts every label would
        // read): refused whole.
        {R"({"width":80,"extra":[)" + manyValues + "]}", kDefaultJson},
        {R"({"width":80,"extra":)" + std::string(9, '[') + "1" + std::string(9, ']') + "}", kDefaultJson},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(f.store().SetSetting("label_template", c.stored).ok());
        EXPECT_EQ(read(f.store()), c.want) << c.stored;
    }
    // A missing row is a different state from the stored empty text in the first case; both give
    // the defaults.
    tbtest::execSql(f.store(), "DELETE FROM setting");
    EXPECT_EQ(read(f.store()), kDefaultJson);
}

TEST(LabelTemplateRead, AFailedReadGivesTheDefaultsWithTheError) {
    tbtest::StoreFixture f;
    tbtest::execSql(f.store(), "DROP TABLE setting");
    auto r = core::GetLabelTemplate(f.store());
    ASSERT_FALSE(r.status.ok());
    EXPECT_EQ(r.status.error().text(), "no such table: setting");
    EXPECT_EQ(core::Json(r.tpl).dump(), kDefaultJson);
}

TEST(LabelTemplateSave, BoundsAreInclusive) {
    tbtest::StoreFixture f;
    const std::string size = "标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）";
    const std::string font = "字号需在 6 至 24 之间";
    struct Case {
        double w, h;
        int font;
        std::string want;
    } cases[] = {
        {20, 150, 6, ""},
        {200, 15, 24, ""},
        {19.9, 30, 9, size},
        {200.1, 30, 9, size},
        {50, 14.99, 9, size},
        {50, 150.5, 9, size},
        {0, 0, 0, size},  // the size is checked first
        {50, 30, 5, font},
        {50, 30, 25, font},
        {19, 30, 25, size},
    };
    for (const auto& c : cases) {
        // Put back before each case, since the accepted cases overwrite it.
        ASSERT_TRUE(f.store().SetSetting("label_template", "marker").ok());
        auto st = core::SaveLabelTemplate(f.store(), tpl(c.w, c.h, c.font));
        EXPECT_EQ(st.ok() ? "" : st.error().text(), c.want) << c.w << "x" << c.h << " " << c.font;
        if (!c.want.empty()) {
            // Nothing is stored on a refusal.
            EXPECT_EQ(*f.store().GetSetting("label_template"), "marker");
        }
    }
}

TEST(LabelTemplateSave, StoresTheRecordTextAndReadsItBack) {
    tbtest::StoreFixture f;
    // The spaces around the title must survive: a title with text in it is stored untrimmed.
    // Numbers keep a fraction only where they have one, so 62.5 stays 62.5 and 40 is written
    // without a decimal point.
    core::LabelTemplate t = tpl(62.5, 40, 12, "  资产标签 ");
    t.showName = false;
    t.showOwner = true;
    ASSERT_TRUE(core::SaveLabelTemplate(f.store(), t).ok());
    const std::string want =
        R"({"width":62.5,"height":40,"fontSize":12,"showName":false,"showDept":true,"showOwner":true,"showPrice":false,"showDate":true,"title":"  资产标签 "})";
    EXPECT_EQ(*f.store().GetSetting("label_template"), want);
    EXPECT_EQ(read(f.store()), want);
    f.reopen();
    EXPECT_EQ(read(f.store()), want);
}

TEST(LabelTemplateSave, BlankTitleBecomesTheDefault) {
    tbtest::StoreFixture f;
    // U+3000 is the ideographic space, so blank covers more than ASCII whitespace. The whole text
    // can be compared with the defaults because 50, 30 and 9 are the default sizes too.
    for (const std::string& title : {std::string(""), std::string("   "), std::string("\t\u3000\n")}) {
        ASSERT_TRUE(core::SaveLabelTemplate(f.store(), tpl(50, 30, 9, title)).ok());
        EXPECT_EQ(*f.store().GetSetting("label_template"), kDefaultJson);
    }
}

TEST(LabelTemplateSave, WriteFailureIsTheDriversError) {
    tbtest::StoreFixture f;
    tbtest::execSql(f.store(), "DROP TABLE setting");
    // The values are within the bounds, so the error must come from the write and not from
    // validation.
    auto st = core::SaveLabelTemplate(f.store(), tpl(50, 30, 9));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "no such table: setting");
}
