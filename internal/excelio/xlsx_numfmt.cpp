/*
 * Turns a cell's number and its format code into the text shown. The NumberFormat constructor
 * splits the code into sections, tokenizes each and lets the first decide the kind: general, date,
 * time or number. render() then goes by that kind: dates become YYYY-MM-DD through serialToDate()
 * whatever the code's layout, times and numbers are built by walking the tokens, and
 * generalNumber() serves General cells and values that the other kinds cannot show. Rounding works
 * on decimal digit strings of 15 significant digits, not on the binary value, and the sign is
 * settled in render(), so renderNumber() gets a value of zero or more.
 */
#include "excelio/xlsx_numfmt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/utf8.h"

namespace excelio {
namespace {

using Token = NumberFormat::Token;

using base::utf8::sequenceLength;

bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view w) { return base::hasAtNoCase(s, i, w); }

// Sections are separated by ";" outside quotes, brackets and escapes.
std::vector<std::string> splitSections(std::string_view code) {
    // The result has at least one element, even for an empty code, which is what lets the
    // constructor and render() use sections_[0]. Quotes and escapes are copied as they stand,
    // because tokenize() interprets them later.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int bracket = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (quoted) {
            cur += c;
            if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size()) {
            // The escaped byte is copied along with its mark, so that "\;" does not end the
            // section. For a multibyte character this takes the first byte, and the rest follow as
            // ordinary bytes.
            cur += c;
            cur += code[++i];
            continue;
        } else if (c == '[') {
            ++bracket;
        } else if (c == ']' && bracket > 0) {
            // A "]" without an opening bracket is ordinary text and must not push the count below
            // zero, or later separators would be missed.
            --bracket;
        } else if (c == ';' && bracket == 0) {
            out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(std::move(cur));
    return out;
}

// Cuts a section into tokens, one per format letter or placeholder: "yyyy" gives four Year tokens,
// and renderTime() counts such runs itself. Neighbouring literal pieces are merged into one token.
// Multi-character words are tried before single letters.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> t;
    auto literal = [&t](std::string_view x) {
        if (x.empty()) return;
        if (!t.empty() && t.back().type == Token::Literal) t.back().text += x;
        else t.push_back({Token::Literal, std::string(x)});
    };
    auto add = [&t](Token::Type type, std::string text = {}) { t.push_back({type, std::move(text)}); };
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            std::size_t j = s.find('"', i + 1);
            // An unclosed quote runs to the end of the section; i may then pass the end, which the
            // loop condition allows for.
            if (j == std::string_view::npos) j = s.size();
            literal(s.substr(i + 1, j - i - 1));
            i = j + 1;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            if (i + 1 >= s.size()) {
                ++i;
                continue;
            }
            // The escaped character is taken whole, with the length capped at what is left of the
            // string.
            std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i + 1])), s.size() - i - 1);
            if (c == '\\') literal(s.substr(i + 1, n));
            else if (c == '_') literal(" ");  // a space as wide as the next character
            // '*' repeats its character to fill the cell: nothing in a text
            i += 1 + n;
            continue;
        }
        if (c == '[') {
            std::size_t j = s.find(']', i + 1);
            if (j == std::string_view::npos) j = s.size();
            std::string_view in = s.substr(i + 1, j - i - 1);
            if (!in.empty() && in[0] == '$') {  // [$¥-804]: currency text, then the locale
                // "[$¥-804]" has its dash after the currency sign and yields "¥"; "[$-804]" has no
                // text before the dash and yields nothing.
                std::size_t dash = in.find('-');
                literal(in.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
            } else if (!in.empty()) {
                char l = base::asciiFold(in[0]);
                // Elapsed time needs one letter repeated: "[hh]" passes and is stored as "h",
                // while "[Red]" does not.
                bool same = l == 'h' || l == 'm' || l == 's';
                for (char x : in) same = same && base::asciiFold(x) == l;
                if (same) add(Token::Elapsed, std::string(1, l));
                // colours, conditions and locale codes show nothing
            }
            i = j + 1;
            continue;
        }
        // This must come before the letter cases, where the "G" would be read as a year; likewise
        // "AM/PM" and "A/P" would break up into day and month letters.
        if (startsWithNoCase(s, i, "General")) {
            add(Token::General);
            i += 7;
            continue;
        }
        if (startsWithNoCase(s, i, "AM/PM")) {
            add(Token::AmPm, std::string(s.substr(i, 5)));
            i += 5;
            continue;
        }
        if (startsWithNoCase(s, i, "A/P")) {
            add(Token::AmPm, std::string(s.substr(i, 3)));
            i += 3;
            continue;
        }
        static const std::string_view kCnAmPm = "上午/下午";
        if (s.substr(i).starts_with(kCnAmPm)) {
            add(Token::AmPm, std::string(kCnAmPm));
            i += kCnAmPm.size();
            continue;
        }
        switch (c) {
            case '0': add(Token::Zero); break;
            case '#': add(Token::Hash); break;
            case '?': add(Token::Question); break;
            case '.': add(Token::Point); break;
            case ',': add(Token::Comma); break;
            case '%': add(Token::Percent); break;
            case '/': add(Token::Slash); break;
            case '@': add(Token::At); break;
            case 'E':
            case 'e':
                // Only "E+" or "E-" is an exponent; the sign stays in the token, since it decides
                // whether a positive exponent shows its plus.
                if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                    add(Token::Exponent, std::string(s.substr(i, 2)));
                    i += 2;
                    continue;
                }
                if (c == 'e') add(Token::Year);  // the era year
                else literal("E");
                break;
            case 'y': case 'Y': case 'g': case 'G': add(Token::Year); break;
            case 'm': case 'M': add(Token::MonthOrMinute); break;
            case 'd': case 'D': case 'a': case 'A': add(Token::Day); break;  // aaa: weekday
            case 'h': case 'H': add(Token::Hour); break;
            case 's': case 'S': add(Token::Second); break;
            default: {
                std::size_t n = std::min(sequenceLength(c), s.size() - i);
                literal(s.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
    }
    return t;
}

bool isPlaceholder(Token::Type t) {
    return t == Token::Zero || t == Token::Hash || t == Token::Question;
}

// The decimal digits of a ≥ 0 rounded half away from zero to `frac` decimals, taken from its
// 15 significant digits as the spreadsheet does (so 0.125 → 0.13 and 1.005 → 1.01). The
// integer part has no leading zeros (empty for zero); the fraction part has `frac` digits.
std::pair<std::string, std::string> fixedDigits(double a, int frac) {
    // Zero returns early with an empty integer part; the placeholders decide later whether a "0"
    // is shown.
    if (!(a > 0)) return {std::string(), std::string(frac, '0')};
    char buf[64];
    // The output looks like "1.25000000000000e-01": one digit, a point, fourteen digits, the
    // exponent. Hence buf + 2 skips the point and the loop collects the other digits.
    std::snprintf(buf, sizeof buf, "%.14e", a);
    std::string digits;
    digits += buf[0];
    const char* p = buf + 2;
    while (*p && *p != 'e') digits += *p++;
    int exp = *p == 'e' ? std::atoi(p + 1) : 0;
    int intLen = exp + 1;
    std::string s = digits;
    // Values below 1 get zeros in front so that the integer part has one digit: 0.0125 has
    // exponent -2, so intLen is -1 and two zeros make "00125…", read as 0.0125.
    if (intLen <= 0) {
        s = std::string(static_cast<std::size_t>(1 - intLen), '0') + s;
        intLen = 1;
    }
    std::size_t keep = static_cast<std::size_t>(intLen + frac);
    // The digit after the last kept one decides the rounding, so the string is padded until that
    // digit exists, as for 1e20 or for many decimals.
    if (s.size() < keep + 1) s.append(keep + 1 - s.size(), '0');
    bool up = s[keep] >= '5';
    s.resize(keep);
    if (up) {
        std::size_t k = keep;
        while (k > 0 && s[k - 1] == '9') s[--k] = '0';
        if (k > 0) {
            ++s[k - 1];
        } else {
            s.insert(s.begin(), '1');
            ++intLen;
        }
    }
    std::string ip = s.substr(0, static_cast<std::size_t>(intLen));
    std::string fp = s.substr(static_cast<std::size_t>(intLen));
    std::size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    return {ip, fp};
}

std::string groupThousands(const std::string& digits) {
    std::string out;
    std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes where the number of digits still to come is a multiple of three; "1234567"
        // gets them before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day falls at the end of a year: January and
    // February belong to the year before. 1970-01-01 becomes year 1969, with era 4, yoe 369, doy
    // 306 and doe 135080; 4 × 146097 + 135080 is 719468, so the result is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to land in the era below;
    // this keeps doe between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so 10 and 11 are January and February, and the year line
    // below adds back the one that daysFromCivil() took off.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

std::string builtinFormatCode(int id) {
    // Ids 5–8 and 27–58 depend on the locale; these are the Chinese (PRC) ones.
    static const std::map<int, std::string> kCodes = {
        {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"},
        {5, "\"¥\"#,##0;\"¥\"\\-#,##0"}, {6, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0"},
        {7, "\"¥\"#,##0.00;\"¥\"\\-#,##0.00"}, {8, "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00"},
        {9, "0%"}, {10, "0.00%"}, {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/?\?"},
        {14, "mm-dd-yy"}, {15, "d-mmm-yy"}, {16, "d-mmm"}, {17, "mmm-yy"},
        {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
        {22, "m/d/yy h:mm"},
        {27, "yyyy\"年\"m\"月\""}, {28, "m\"月\"d\"日\""}, {29, "m\"月\"d\"日\""},
        {30, "m-d-yy"}, {31, "yyyy\"年\"m\"月\"d\"日\""}, {32, "h\"时\"mm\"分\""},
        {33, "h\"时\"mm\"分\"ss\"秒\""}, {34, "上午/下午h\"时\"mm\"分\""},
        {35, "上午/下午h\"时\"mm\"分\"ss\"秒\""}, {36, "yyyy\"年\"m\"月\""},
        {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"},
        {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
        {42, "_(\"¥\"* #,##0_);_(\"¥\"* \\(#,##0\\);_(\"¥\"* \"-\"_);_(@_)"},
        {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
        {44, "_(\"¥\"* #,##0.00_);_(\"¥\"* \\(#,##0.00\\);_(\"¥\"* \"-\"??_);_(@_)"},
        {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"}, {49, "@"},
        {50, "yyyy\"年\"m\"月\""}, {51, "m\"月\"d\"日\""}, {52, "yyyy\"年\"m\"月\""},
        {53, "m\"月\"d\"日\""}, {54, "m\"月\"d\"日\""}, {55, "上午/下午h\"时\"mm\"分\""},
        {56, "上午/下午h\"时\"mm\"分\"ss\"秒\""}, {57, "yyyy\"年\"m\"月\""},
        {58, "m\"月\"d\"日\""},
    };
    auto it = kCodes.find(id);
    return it == kCodes.end() ? std::string() : it->second;
}

NumberFormat::NumberFormat(std::string_view code) {
    // A bare General leaves sections_ empty, so render() must not index it for that kind. A longer
    // code that merely starts with General goes through the sections below.
    if (code.empty() || (code.size() == 7 && startsWithNoCase(code, 0, "General"))) return;
    for (const std::string& text : splitSections(code)) {
        Section sec;
        sec.tokens = tokenize(text);
        for (std::size_t i = 0; i < sec.tokens.size(); ++i) {
            Token::Type t = sec.tokens[i].type;
            if (isPlaceholder(t)) sec.hasDigits = true;
            if (t == Token::General) sec.general = true;
            // A slash counts as a fraction bar when a placeholder came before it and one follows
            // directly, as in "# ?/?"; otherwise it stays a plain character.
            if (t == Token::Slash && sec.hasDigits && i + 1 < sec.tokens.size() &&
                isPlaceholder(sec.tokens[i + 1].type))
                sec.fraction = true;
        }
        sections_.push_back(std::move(sec));
    }
    // The first section decides whether this is a date, a time or a number format.
    bool year = false, month = false, day = false, hour = false, second = false, ampm = false,
         elapsed = false;
    for (const Token& t : sections_[0].tokens) {
        switch (t.type) {
            case Token::Year: year = true; break;
            case Token::MonthOrMinute: month = true; break;
            case Token::Day: day = true; break;
            case Token::Hour: hour = true; break;
            case Token::Second: second = true; break;
            case Token::AmPm: ampm = true; break;
            case Token::Elapsed: elapsed = true; break;
            default: break;
        }
    }
    // "m" is ambiguous and its company decides: alone it means months, while in "mm:ss" or
    // "[h]:mm" it means minutes. A year or day letter wins over time letters, so "yyyy-mm-dd
    // hh:mm" is a date and its time of day is not shown.
    if (year || day || (month && !hour && !second && !elapsed)) kind_ = Kind::Date;
    else if (hour || second || elapsed || ampm) kind_ = Kind::Time;
    else kind_ = Kind::Number;
}

std::string NumberFormat::render(double v, bool date1904) const {
    if (!std::isfinite(v)) return std::string();
    switch (kind_) {
        case Kind::General:
            return generalNumber(v);
        case Kind::Date: {
            std::string d = serialToDate(v, date1904);
            // serialToDate() answers with an empty string for a serial outside its range, for
            // example a negative one; the plain number is shown then.
            return d.empty() ? generalNumber(v) : d;
        }
        case Kind::Time:
            // The upper bound keeps the seconds computed in renderTime() well within a long long.
            if (v < 0 || v > 1e9) return generalNumber(v);
            return renderTime(sections_[0], v);
        case Kind::Number:
            break;
    }
    // Positive; negative (shown without its sign); zero. A single section shows negatives
    // with a leading minus.
    std::size_t n = std::min<std::size_t>(sections_.size(), 3);
    const Section* sec = &sections_[0];
    bool minus = false;
    if (v < 0) {
        // A section written for negatives carries its own sign or brackets, so none is added.
        if (n >= 2) sec = &sections_[1];
        else minus = true;
    } else if (v == 0 && n >= 3) {
        sec = &sections_[2];
    }
    std::string body = renderNumber(*sec, std::fabs(v));
    // The minus depends on what is left after rounding: -0.001 under "0.00" shows "0.00", while
    // -0.01 shows "-0.01".
    if (minus && body.find_first_of("123456789") != std::string::npos) body = "-" + body;
    return body;
}

std::string NumberFormat::renderTime(const Section& s, double v) const {
    const std::vector<Token>& t = s.tokens;
    // Rounding to whole seconds comes first, so that 59.6 seconds carry into the minute and "60"
    // never appears in the seconds place.
    long long total = std::llround(v * 86400.0);
    bool twelve = false;
    // The marker may stand after the hours, so the whole section is searched before any hour is
    // written.
    for (const Token& k : t) twelve = twelve || k.type == Token::AmPm;
    // Whole days drop out here: 1.5 gives hour 12, while an elapsed "[h]" below gives 36.
    long long hour = (total / 3600) % 24;
    std::string out;
    char buf[32];
    for (std::size_t i = 0; i < t.size();) {
        const Token& k = t[i];
        std::size_t run = 1;
        // A run of equal letters is one field, and two or more letters ask for two digits.
        // Literals, AM/PM marks and elapsed units are handled one by one.
        while (i + run < t.size() && t[i + run].type == k.type && k.type != Token::Literal &&
               k.type != Token::AmPm && k.type != Token::Elapsed)
            ++run;
        const char* pattern = run >= 2 ? "%02lld" : "%lld";
        switch (k.type) {
            case Token::Literal: out += k.text; break;
            case Token::Hour: {
                // On the 12-hour clock both midnight and noon show 12. For 18:30, "h:mm AM/PM"
                // gives "6:30 PM".
                long long h = twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
                std::snprintf(buf, sizeof buf, pattern, h);
                out += buf;
                break;
            }
            case Token::MonthOrMinute:  // in a time format, minutes
                std::snprintf(buf, sizeof buf, pattern, (total / 60) % 60);
                out += buf;
                break;
            case Token::Second:
                std::snprintf(buf, sizeof buf, pattern, total % 60);
                out += buf;
                break;
            case Token::Elapsed: {
                long long n = k.text == "h" ? total / 3600 : k.text == "m" ? total / 60 : total;
                out += std::to_string(n);
                break;
            }
            case Token::AmPm: {
                std::size_t slash = k.text.find('/');
                // The mark's two halves around the slash are used as written in the code, which
                // covers "AM/PM", "A/P" and "上午/下午" alike.
                out += hour < 12 ? k.text.substr(0, slash) : k.text.substr(slash + 1);
                break;
            }
            case Token::Point: out += '.'; break;
            case Token::Zero: out += '0'; break;  // tenths of seconds: the value is rounded to whole ones
            default: break;
        }
        i += run;
    }
    return out;
}

// Lays out a number by the tokens of one section: it sorts the placeholders into integer, decimal
// and exponent digits, scales the value, rounds it to digit strings, assigns these to the
// placeholders in `at`, and finally walks the tokens once to join digits and literals. `a` must
// not be negative.
std::string NumberFormat::renderNumber(const Section& s, double a) const {
    const std::vector<Token>& t = s.tokens;
    if (s.general || s.fraction) {
        std::string out;
        bool done = false;
        for (const Token& k : t) {
            if (k.type == Token::Literal) out += k.text;
            else if ((k.type == Token::General || isPlaceholder(k.type)) && !done) {
                out += generalNumber(a);
                done = true;
            }
        }
        return out;
    }
    if (!s.hasDigits) {
        bool text = false;
        for (const Token& k : t) text = text || k.type == Token::At;
        if (text) return generalNumber(a);  // "@": a number in a text cell shows as typed
        // This is how a zero section such as "\"-\"" shows a dash for 0.
        std::string out;  // only literals: the value itself is not shown
        for (const Token& k : t) {
            if (k.type == Token::Literal) out += k.text;
            else if (k.type == Token::Percent) out += '%';
        }
        return out;
    }

    // t.size() stands for "none" in both, so the comparisons below also work for a code without a
    // point or an exponent.
    std::size_t expIdx = t.size(), pointIdx = t.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].type == Token::Exponent && expIdx == t.size()) expIdx = i;
    }
    for (std::size_t i = 0; i < expIdx; ++i) {
        if (t[i].type == Token::Point) {
            pointIdx = i;
            break;
        }
    }
    std::vector<std::size_t> intPh, fracPh, expPh;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!isPlaceholder(t[i].type)) continue;
        if (i < pointIdx && i < expIdx) intPh.push_back(i);
        else if (i < expIdx) fracPh.push_back(i);
        else expPh.push_back(i);
    }
    // The position of the last digit placeholder before the exponent; a comma after it scales the
    // value, whether or not the code has decimals.
    std::size_t lastMantissa = !fracPh.empty() ? fracPh.back() : !intPh.empty() ? intPh.back() : 0;
    bool grouping = false;
    int scaleDown = 0, percent = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].type == Token::Percent) ++percent;
        if (t[i].type != Token::Comma || i >= expIdx) continue;
        // A comma between integer placeholders asks for thousands groups, and each one behind the
        // last placeholder divides by 1000: "#,##0" shows 12345 as "12,345", "0.0," shows it as
        // "12.3".
        if (!intPh.empty() && i > intPh.front() && i < intPh.back()) grouping = true;
        else if (i > lastMantissa) ++scaleDown;
    }
    // Scaling comes before rounding, so the decimals refer to the shown number: 0.125 under "0%"
    // becomes 12.5 and then "13%".
    for (int k = 0; k < percent; ++k) a *= 100;
    for (int k = 0; k < scaleDown; ++k) a /= 1000;

    int frac = static_cast<int>(fracPh.size());
    std::string expText;
    if (expIdx < t.size()) {
        int nInt = std::max<int>(1, static_cast<int>(intPh.size()));
        // Several integer placeholders led by "#", as in "##0.0E+0", keep the exponent a multiple
        // of their number: 12345 shows as "12.3E+3".
        bool engineering = intPh.size() > 1 && t[intPh.front()].type == Token::Hash;
        int e = 0;
        if (a > 0) {
            e = static_cast<int>(std::floor(std::log10(a)));
            // The division is done in floating point, because integer division would round a
            // negative exponent toward zero: 0.5 has e = -1, which must become -3 to show
            // "500.0E-3".
            if (engineering) e = static_cast<int>(std::floor(e / static_cast<double>(nInt))) * nInt;
            else e -= nInt - 1;
            double m = a / std::pow(10.0, e);
            auto d = fixedDigits(m, frac);
            // Rounding can add a digit to the mantissa, so it is tried out here first: 9.996 under
            // "0.00E+00" would round to "10.00", and raising e gives "1.00E+01".
            if (!engineering && static_cast<int>(d.first.size()) > nInt) ++e;
        }
        if (a > 0) a = a / std::pow(10.0, e);
        int ae = std::abs(e);
        std::string digits = std::to_string(ae);
        std::size_t minDigits = 0;
        for (std::size_t i : expPh)
            if (t[i].type == Token::Zero) ++minDigits;
        // The zeros after the "E" set the least number of exponent digits: "E+00" shows 5 as "05".
        if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
        char sign = t[expIdx].text.size() > 1 ? t[expIdx].text[1] : '+';
        // A negative exponent always shows its minus; a plus appears only if the code was written
        // with "+".
        expText = std::string(1, t[expIdx].text[0]) + (e < 0 ? "-" : sign == '+' ? "+" : "") + digits;
    }

    auto [ip, fp] = fixedDigits(a, frac);

    // Integer digits onto their placeholders, right to left; the leftmost takes the rest.
    std::vector<std::string> at(t.size());
    // With grouping the finished string sits on the first integer placeholder and the others stay
    // empty. The first "0" and all placeholders after it set the least number of digits, so
    // "#,##0" shows zero as "0" and "#,###" shows no digit for it.
    if (grouping) {
        std::size_t firstZero = intPh.size();
        for (std::size_t k = 0; k < intPh.size(); ++k) {
            if (t[intPh[k]].type == Token::Zero) {
                firstZero = k;
                break;
            }
        }
        std::size_t minDigits = intPh.size() - firstZero;
        std::string d = ip;
        if (d.size() < minDigits) d.insert(0, minDigits - d.size(), '0');
        at[intPh.front()] = groupThousands(d);
    } else {
        std::size_t left = ip.size();
        // One digit per placeholder keeps literals in their places: 5551234 under "000-0000" shows
        // as "555-1234". Placeholders left without a digit show "0", a space or nothing, by their
        // type.
        for (std::size_t k = intPh.size(); k-- > 0;) {
            std::size_t i = intPh[k];
            if (left > 0) {
                std::size_t take = k == 0 ? left : 1;
                at[i] = ip.substr(left - take, take);
                left -= take;
            } else {
                at[i] = t[i].type == Token::Zero ? "0" : t[i].type == Token::Question ? " " : "";
            }
        }
        if (intPh.empty() && pointIdx < t.size()) at[pointIdx] = ip;  // ".00" still shows 5.50
    }
    // Trailing zeros disappear from the right until a nonzero digit or a "0" placeholder is met;
    // zeros further left are kept. So 2.5 under "0.0##" shows "2.5".
    bool trimming = true;
    for (std::size_t k = fracPh.size(); k-- > 0;) {
        std::size_t i = fracPh[k];
        char d = fp[k];
        if (trimming && d == '0' && t[i].type == Token::Hash) {
            at[i] = "";
        } else if (trimming && d == '0' && t[i].type == Token::Question) {
            at[i] = " ";
        } else {
            trimming = false;
            at[i] = std::string(1, d);
        }
    }

    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        switch (k.type) {
            case Token::Literal: out += k.text; break;
            case Token::Percent: out += '%'; break;
            case Token::Point:
                // The point is written even if all decimals after it were trimmed: 2 under "0.##"
                // shows "2.".
                if (i == pointIdx) out += at[i] + ".";
                else out += '.';
                break;
            case Token::Exponent:
                if (i == expIdx) out += expText;
                break;
            case Token::Zero:
            case Token::Hash:
            case Token::Question:
                if (i < expIdx) out += at[i];  // the exponent's digits came with its sign
                break;
            case Token::Slash: out += '/'; break;
            default: break;  // commas, '@', stray date letters
        }
    }
    return out;
}

std::string generalNumber(double v) {
    if (!std::isfinite(v)) return std::string();
    // Also catches negative zero, which printf would write with a minus.
    if (v == 0) return "0";
    char buf[400];
    // Whole numbers below 1e15 have at most 15 digits and can be printed exactly; larger ones go
    // through the 15-digit path.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 comes out as "0.3" once the trailing
    // zeros are dropped.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string digits;
    digits += buf[0];
    const char* p = buf + 2;
    while (*p && *p != 'e') digits += *p++;
    int exp = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = v < 0 ? "-" : "";
    // Exponents from -9 to 14 are written out in full, others in E notation: 1e-9 gives
    // "0.000000001", 1.5e-10 gives "1.5E-10" and 1e15 gives "1E+15".
    if (exp >= -9 && exp < 15) {
        if (exp >= 0) {
            std::size_t intLen = static_cast<std::size_t>(exp) + 1;
            std::string d = digits;
            if (d.size() < intLen) d.append(intLen - d.size(), '0');
            out += d.substr(0, intLen);
            if (d.size() > intLen) out += "." + d.substr(intLen);
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    std::snprintf(buf, sizeof buf, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return out + buf;
}

std::string serialToDate(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0) return std::string();
    // Rounded to the second before the day is cut off, so a serial a hair below 45001 through
    // floating-point error still counts as that day.
    long long seconds = std::llround(serial * 86400.0);
    long long days = seconds / 86400;
    if (days > (date1904 ? 2957003 : 2958465)) return std::string();  // after 9999-12-31
    std::int64_t z;
    if (date1904) {
        // In the 1904 system day 0 is a real date, 1904-01-01, and the special cases below do not
        // apply.
        z = daysFromCivil(1904, 1, 1) + days;
    } else if (days == 0) {
        return "1900-01-00";  // what the spreadsheet itself shows for serial 0
    } else if (days == 60) {
        return "1900-02-29";  // the 1900 system's phantom leap day
    } else if (days < 60) {
        // The phantom day 60 shifts the base by one: serial 1 is 1899-12-31 plus 1, that is
        // 1900-01-01, while serial 61 counts from 1899-12-30 and gives 1900-03-01.
        z = daysFromCivil(1899, 12, 31) + days;
    } else {
        z = daysFromCivil(1899, 12, 30) + days;
    }
    int y, m, d;
    civilFromDays(z, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

}  // namespace excelio
