/*
 * Pins down how NumberFormat turns a cell's number and format code into the text a user would see,
 * and which codes count as dates. Most checks are tables of value, code and expected text run
 * through render; built-in formats first pass through builtinFormatCode to get their code. Formats
 * with a date part come out as YYYY-MM-DD whatever their own layout, while formats with only a
 * time keep it. The last test covers the two date systems and serialToDate on its own.
 */
#include <gtest/gtest.h>

#include "excelio/xlsx_numfmt.h"

namespace {

using excelio::NumberFormat;

// One row of the rendering table: render(value) under the format code must give exactly the shown
// text, padding spaces included.
struct Case {
    double value;
    const char* code;
    const char* shown;
};

// Halves round away from zero on the decimal digits, not on the binary value: 2.5 gives 3, and
// 1.005 gives 1.01 although the nearest double lies slightly below it. A negative number that
// rounds to zero loses its sign, so -0.4 gives 0. A section of its own for negatives supplies its
// own sign, so -1200 under "(#,##0)" gives (1,200) with no minus. A trailing comma divides by a
// thousand.
TEST(NumberFormat, RendersCellsAsTheyDisplay) {
    // Serial 60 is 1900-02-29, a day that never existed but that Excel counts, so 59 and 61 are
    // its neighbours. Serials outside the range, -1 and 2958466, fall back to the plain number. A
    // fraction just short of midnight, 45356.999999999, moves on to the next day. In "mm:ss" the m
    // means minutes: 0.0125 of a day is 18 minutes.
    const Case cases[] = {
        // General
        {6999, "General", "6999"},
        {0.125, "General", "0.125"},
        {0.1 + 0.2, "General", "0.3"},
        {0.05000000000000000001, "General", "0.05"},
        {-3.5, "General", "-3.5"},
        {1e20, "General", "1E+20"},
        {45292, "General", "45292"},
        {5.0, "", "5"},
        // Integers and decimals
        {42, "0", "42"},
        {3.7, "0", "4"},
        {-0.4, "0", "0"},
        {5, "00000", "00005"},
        {0.125, "0.00", "0.13"},
        {1.005, "0.00", "1.01"},
        {2.5, "0", "3"},
        {1234.5, "0.0#", "1234.5"},
        {1234, "0.0#", "1234.0"},
        {0.5, "#.##", ".5"},
        {7, "0.??", "7.  "},
        // Thousands
        {6999, "#,##0.00", "6,999.00"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0, "#,##0.00", "0.00"},
        {0.5, "#,##0", "1"},
        {999.995, "#,##0.00", "1,000.00"},
        {1234.567, "#,##0.0#", "1,234.57"},
        {12345678, "#,##0,", "12,346"},
        {1e15, "#,##0", "1,000,000,000,000,000"},
        // Currency
        {1200, "\"¥\"#,##0", "¥1,200"},
        {1200, "\\¥#,##0", "¥1,200"},
        {1200, "[$¥-804]#,##0.00", "¥1,200.00"},
        {-1200, "\"¥\"#,##0;\"¥\"\\-#,##0", "¥-1,200"},
        {-1200, "#,##0;(#,##0)", "(1,200)"},
        {-1200, "#,##0;[Red]-#,##0", "-1,200"},
        {0, "0;-0;\"零\"", "零"},
        {1200, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", " 1,200 "},
        {0, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", " - "},
        // Percent and scientific
        {0.05, "0%", "5%"},
        {0.05000000000000000001, "0%", "5%"},
        {0.1234, "0.00%", "12.34%"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.000123, "0.00E+00", "1.23E-04"},
        {99999, "0.0E+0", "1.0E+5"},
        // Text and hidden sections
        {5, "@", "5"},
        {1, ";;;", ""},
        {3, "\"件数\"", "件数"},
        // Every date format shows YYYY-MM-DD
        {45356, "yyyy/m/d", "2024-03-05"},
        {45357, "mm-dd-yy", "2024-03-06"},
        {45357, "m/d/yyyy", "2024-03-06"},
        {45357, "d-mmm-yy", "2024-03-06"},
        {45357, "yyyy\"年\"m\"月\"d\"日\"", "2024-03-06"},
        {45357, "[$-804]yyyy\"年\"m\"月\"", "2024-03-06"},
        {45357, "[DBNum1][$-804]m\"月\"d\"日\"", "2024-03-06"},
        {45357.75, "yyyy-mm-dd hh:mm", "2024-03-06"},
        {45356.999999999, "yyyy-mm-dd", "2024-03-06"},
        {45292, "dd/mm/yyyy", "2024-01-01"},
        {45292, "mmmm", "2024-01-01"},
        {1, "yyyy-mm-dd", "1900-01-01"},
        {59, "yyyy-mm-dd", "1900-02-28"},
        {60, "yyyy-mm-dd", "1900-02-29"},
        {61, "yyyy-mm-dd", "1900-03-01"},
        {2958465, "yyyy-mm-dd", "9999-12-31"},
        {2958466, "yyyy-mm-dd", "2958466"},
        {-1, "yyyy-mm-dd", "-1"},
        // Times of day
        {0.5, "h:mm", "12:00"},
        {0.75, "h:mm:ss", "18:00:00"},
        {45357.5, "h:mm AM/PM", "12:00 PM"},
        {45357.25, "上午/下午h\"时\"mm\"分\"", "上午6时00分"},
        {1.5, "[h]:mm:ss", "36:00:00"},
        {0.0125, "mm:ss", "18:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberFormat(c.code).render(c.value), c.shown)
            << "value " << c.value << " format " << c.code;
    }
}

TEST(NumberFormat, BuiltInFormatsByIdIncludingLocaleDates) {
    struct IdCase {
        int id;
        double value;
        const char* shown;
    };
    // Ids 27, 31, 36, 57 and 58 are locale dates, and they must read as dates like id 14. Id 22
    // carries a time as well, yet 45356.5 still shows the date alone.
    const IdCase cases[] = {
        {0, 45292, "45292"},          {1, 3.6, "4"},
        {2, 3.14159, "3.14"},         {3, 1234567, "1,234,567"},
        {4, 6999, "6,999.00"},        {5, 1200, "¥1,200"},
        {7, -1200.5, "¥-1,200.50"},   {9, 0.05, "5%"},
        {10, 0.0525, "5.25%"},        {11, 12345, "1.23E+04"},
        {14, 45356, "2024-03-05"},    {15, 45356, "2024-03-05"},
        {17, 45356, "2024-03-05"},    {20, 0.25, "6:00"},
        {22, 45356.5, "2024-03-05"},  {27, 45356, "2024-03-05"},
        {31, 45356, "2024-03-05"},    {36, 45356, "2024-03-05"},
        {49, 12, "12"},               {57, 45356, "2024-03-05"},
        {58, 45356, "2024-03-05"},
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(NumberFormat(excelio::builtinFormatCode(c.id)).render(c.value), c.shown)
            << "built-in format " << c.id;
    }
    EXPECT_EQ(excelio::builtinFormatCode(4), "#,##0.00");
    EXPECT_EQ(excelio::builtinFormatCode(14), "mm-dd-yy");
    EXPECT_EQ(excelio::builtinFormatCode(100), "");
}

TEST(NumberFormat, TellsDateFormatsFromOthers) {
    // A date with a time beside it still counts as a date, and so does a code that opens with a
    // bracketed locale tag.
    for (const char* code : {"yyyy/m/d", "mm-dd-yy", "m/d/yyyy", "yyyy\"年\"m\"月\"", "d-mmm",
                             "mmm-yy", "m/d/yy h:mm", "[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy"})
        EXPECT_TRUE(NumberFormat(code).isDate()) << code;
    // Pure times are not dates, so the m in "mm:ss" and "h:mm:ss" must not be taken for a month. A
    // date character inside quotes is literal text and does not count either.
    for (const char* code : {"General", "0.00", "#,##0", "\"¥\"#,##0", "0%", "h:mm:ss", "mm:ss",
                             "[h]:mm", "@", "0.00E+00", "\"年\"0"})
        EXPECT_FALSE(NumberFormat(code).isDate()) << code;
}

TEST(NumberFormat, DateSerialsOfThe1904System) {
    // The flag selects the 1904 system, where day 0 is 1904-01-01. Its serials run 1462 lower than
    // the usual ones: 43830 here and 45292 below are both 2024-01-01.
    EXPECT_EQ(NumberFormat("yyyy-mm-dd").render(0, true), "1904-01-01");
    EXPECT_EQ(NumberFormat("yyyy-mm-dd").render(43830, true), "2024-01-01");
    EXPECT_EQ(excelio::serialToDate(45292), "2024-01-01");
    // Serial 0 is the day before 1900-01-01 in Excel's count and shows as day 00, so the result is
    // not always a real calendar date.
    EXPECT_EQ(excelio::serialToDate(0), "1900-01-00");
    EXPECT_EQ(excelio::serialToDate(-0.5), "");
}

}  // namespace
