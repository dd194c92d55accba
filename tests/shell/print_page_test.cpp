// The paper the page names for a print: strict "WxH" millimetres, or nothing.
#include "shell/print_page.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintPage, ReadsWidthByHeightInMillimetres) {
    struct Case {
        const char* text;
        double width, height;
    } const cases[] = {
        {"210x297", 210, 297}, {"210x148", 210, 148}, {"50x30", 50, 30},
        {"62.5x29.75", 62.5, 29.75}, {"10x1000", 10, 1000}, {"0210x0297", 210, 297},
    };
    // The two tests together fix the bounds: sides of 10 and 1000 pass, 9.99 and 1000.01 do not;
    // two decimals pass, three do not.
    for (const auto& c : cases) {
        auto p = shell::parsePrintPage(c.text);
        // Ends the test on a refusal, since the next lines dereference the result.
        ASSERT_TRUE(p) << c.text;
        EXPECT_DOUBLE_EQ(p->width, c.width) << c.text;
        EXPECT_DOUBLE_EQ(p->height, c.height) << c.text;
    }
}

TEST(PrintPage, RefusesAnythingElse) {
    for (const char* text : {"", "x", "210", "210x", "x297", "210X297", "210 x 297", " 210x297", "210x297 ",
                             "210mmx297mm", "210x297x1", "-210x297", "+210x297", "210.x297", ".5x297", "210.123x297",
                             "2e2x297", "9.99x297", "210x1000.01", "10000x297", "210,5x297", "210×297", "0x0",
                             "nanxinf", "210\0x297"}) {
        EXPECT_FALSE(shell::parsePrintPage(text)) << text;
    }
    // In the loop above this text is a plain char pointer and ends at the zero byte, as 210. The
    // explicit length, 3 + 1 + 4 = 8, passes the zero byte and what follows it.
    EXPECT_FALSE(shell::parsePrintPage(std::string_view("210\0x297", 8)));
    EXPECT_DOUBLE_EQ(shell::kA4Portrait.width, 210);
    EXPECT_DOUBLE_EQ(shell::kA4Portrait.height, 297);
}

}  // namespace
