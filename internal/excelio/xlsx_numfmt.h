// Cell texts as a spreadsheet shows them: a numeric cell value rendered through its number
// format. Every date format is written YYYY-MM-DD whatever its own pattern, so that dates
// typed on any locale (built-in format 14 shows by the computer's settings) read the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace excelio {

// The format code of a built-in number format id (0 → "General", 4 → "#,##0.00",
// 14 → "mm-dd-yy", …); empty text for an id without a built-in code.
std::string builtinFormatCode(int id);

// A number format code compiled once, rendered for many values.
class NumberFormat {
public:
    NumberFormat() = default;  // General
    explicit NumberFormat(std::string_view code);

    // True when the format shows a calendar date (with or without a time of day).
    bool isDate() const { return kind_ == Kind::Date; }
    // The displayed text of value v. Date serials count from 1900 (with its phantom
    // 29 February) unless date1904 is set.
    std::string render(double v, bool date1904 = false) const;

    // One piece of a format section.
    struct Token {
        enum Type { Literal, Zero, Hash, Question, Point, Comma, Percent, Exponent, Slash, At,
                    General, Year, MonthOrMinute, Day, Hour, Second, AmPm, Elapsed };
        Type type = Literal;
        std::string text;  // literal text; the sign of an exponent
    };

private:
    enum class Kind { General, Number, Date, Time };
    struct Section {
        std::vector<Token> tokens;
        bool hasDigits = false, general = false, fraction = false;
    };
    std::string renderNumber(const Section& s, double a) const;
    std::string renderTime(const Section& s, double v) const;

    Kind kind_ = Kind::General;
    std::vector<Section> sections_;

};

// General format: integers plainly, other values with up to 15 significant digits.
std::string generalNumber(double v);

// YYYY-MM-DD of a day serial; empty text when out of the calendar's range (below 0 or
// after 9999-12-31). Time of day is rounded to the second first, as the spreadsheet does.
std::string serialToDate(double serial, bool date1904 = false);

}  // namespace excelio
