#include "excelio/asset_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "base/extension.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/store/timeutil.h"
#include "excelio/csv_reader.h"
#include "excelio/writer.h"
#include "excelio/xls_reader.h"
#include "excelio/xlsx_numfmt.h"
#include "excelio/xlsx_reader.h"

namespace excelio {
namespace {

using base::Error;

// The input fields a header can name, in the order their keywords are tried.
enum Field {
    // The values index kKeywords, the column table and core::FilledFields alike, so the order must
    // stay that of core's field constants; the assertion below checks the count and the last
    // field.
    kAssetNo = core::kFieldAssetNo, kName, kCategory, kModel, kBrand, kDept, kOwner, kLocation,
    kPurchaseDate, kPrice, kStatus, kLifeYears, kResidualRate, kRemark, kFieldCount
};
static_assert(int{kFieldCount} == int{core::kImportFieldCount} && int{kRemark} == int{core::kFieldRemark});

constexpr std::array<const char*, kFieldCount> kKeywords = {
    "资产编号", "资产名称", "资产分类", "规格型号", "品牌", "使用部门", "责任人",
    "存放地点", "采购日期", "采购金额", "资产状态", "折旧年限", "残值率", "备注"};

// The most characters each text field may have, as the ledger's form takes them, with the
// row error of a longer one ("<label>不能超过 N 个字符"); a field is cut to its limit as it is
// read. The other fields have no length but what the reader keeps of a cell: one cut there
// fails as its text's format would (0 characters: no limit of its own).
struct FieldLength {
    const char* label;
    std::size_t chars;
    const char* cutMessage;  // for a field without a length
};
const std::array<FieldLength, kFieldCount> kLengths = {{
    {"资产编号", 30, nullptr}, {"资产名称", 60, nullptr}, {"资产分类", 30, nullptr},
    {"规格型号", 60, nullptr}, {"品牌", 30, nullptr}, {"使用部门", 30, nullptr},
    {"责任人", 20, nullptr}, {"存放地点", 60, nullptr},
    {"采购日期", 0, "采购日期格式应为 YYYY-MM-DD"}, {"采购金额", 0, core::kImportPriceFormat},
    {"资产状态", 0, "资产状态不正确"}, {"折旧年限", 0, "折旧年限需为整数"},
    {"残值率", 0, "残值率格式不正确"}, {"备注", 200, nullptr}}};

// What the readers keep of each cell and row: enough for the longest field with white space
// around it (four bytes a character at most), and the template's columns with room for more.
constexpr std::size_t kKeptCellBytes = 2048;
constexpr std::size_t kKeptColumns = 64;
static_assert(kKeptCellBytes > 4 * 200 + 2 * 512);

XlsxLimits importLimits() {
    XlsxLimits lim;
    lim.keptCellBytes = kKeptCellBytes;
    lim.keptColumns = kKeptColumns;
    return lim;
}

constexpr int kHeaderMatches = 3;
const char* const kSampleName = "联想笔记本电脑";
const char* const kSampleMark = "示例数据";
const char* const kTotalMark = "合计";

// Nothing but the number: a note below a table rather than an update.
bool onlyNumber(const std::array<std::string, kFieldCount>& v) {
    for (int f = 0; f < kFieldCount; ++f)
        if (f != kAssetNo && !v[f].empty()) return false;
    return true;
}

// A decimal number: optional sign, digits with an optional point, optional exponent.
std::optional<double> parseDecimal(std::string_view s) {
    // The shape is checked by hand first because from_chars would also accept words such as "inf"
    // and "nan", and would stop quietly before trailing text.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and
    // a lone sign do not.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // from_chars takes a minus sign but not a plus. Reading s[0] is fine here because at least one
    // digit was found.
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    // A value outside double's range, such as 1e999, comes back as an error code and gives
    // nothing.
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A decimal integer: optional sign and digits only, of any length. One beyond int reads as
// the nearest end of int's range, so that the ledger's range check answers for it.
std::optional<int> parseInteger(std::string_view s) {
    base::LeadingInteger n = base::leadingInteger(s);
    // The integer must span the whole text, so "5.0" and "5年" are refused rather than read as 5.
    if (n.length == 0 || n.length != s.size()) return std::nullopt;
    constexpr std::int64_t kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    return static_cast<int>(n.value < kMin ? kMin : n.value > kMax ? kMax : n.value);
}

// Reads y sep m sep d (sep may differ per position); month and day of 1–2 digits unless
// `twoDigits`; the year always 4 digits; the whole text must be used.
bool readDate(std::string_view s, std::string_view sep1, std::string_view sep2,
              std::string_view tail, bool twoDigits, std::string& out) {
    // Stops after maxLen digits and leaves i on the next character. A surplus digit therefore
    // fails at the separator that follows: in "2024/123/1" the month reads 12 and "3" is not "/".
    auto number = [&s](std::size_t& i, std::size_t minLen, std::size_t maxLen, int& v) {
        std::size_t start = i;
        v = 0;
        while (i < s.size() && i - start < maxLen && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        return i - start >= minLen;
    };
    // Compares bytes, so a separator may be several bytes long, as "年" is in UTF-8. An empty
    // literal matches and moves nothing.
    auto literal = [&s](std::size_t& i, std::string_view lit) {
        if (s.substr(i, lit.size()) != lit) return false;
        i += lit.size();
        return true;
    };
    std::size_t i = 0;
    int y, m, d;
    if (!number(i, 4, 4, y) || !literal(i, sep1)) return false;
    if (!number(i, twoDigits ? 2 : 1, 2, m) || !literal(i, sep2)) return false;
    if (!number(i, twoDigits ? 2 : 1, 2, d) || !literal(i, tail) || i != s.size()) return false;
    std::string text = base::format("%04d-%02d-%02d", y, m, d);
    // The fields have only the right shape so far; validDate() refuses impossible days such as
    // 2024-02-30. out is written only on success, so the caller can try the next form with the
    // same variable.
    if (!core::validDate(text)) return false;
    out = text;
    return true;
}

// Accepts "YYYY-MM-DD HH:MM:SS" and drops the time once it has proved real: "2024-03-05 08:30:00"
// gives 2024-03-05. The length test comes first because the checks after it index fixed positions
// up to 18.
bool readDateTime(std::string_view s, std::string& out) {
    if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
    auto two = [&s](std::size_t i, int max) {
        if (s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return false;
        return (s[i] - '0') * 10 + (s[i + 1] - '0') <= max;
    };
    if (!two(11, 23) || !two(14, 59) || !two(17, 59)) return false;
    std::string date(s.substr(0, 10));
    if (!core::validDate(date)) return false;
    out = date;
    return true;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Takes the sheet's rows one by one: looks for the header row, then reads data rows.
class RowReader {
public:
    explicit RowReader(core::ImportMode mode) : mode_(mode) {}

    // The return value tells the reader whether to go on. The header row itself is not read as
    // data, and rows above it are dropped without an error.
    bool take(SheetRow& row) {
        if (!headerFound_) {
            findHeader(row);
            return true;
        }
        readRow(row);
        // Only rows that became an input or an error count, not skipped ones. With a limit of
        // 5000, the 5001st such row stops the reading.
        if (out.inputs.size() + out.errors.size() > static_cast<std::size_t>(kMaxImportRows)) {
            tooMany = true;
            return false;
        }
        return true;
    }

    bool headerFound() const { return headerFound_; }

    ParsedWorkbook out;
    bool tooMany = false;

private:
    void findHeader(const SheetRow& row) {
        // Filled in a local table first, so that a row with too few matches leaves columns_ alone.
        // -1 marks a field without a column, which later reads as empty text.
        std::array<int, kFieldCount> columns;
        columns.fill(-1);
        int matches = 0;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            std::string text = base::trim(row.cells[c]);
            for (int f = 0; f < kFieldCount; ++f) {
                // A keyword may stand anywhere in the cell, which lets "资产编号(可空)" or "采购金额*"
                // match. One cell can match several fields, and each match counts.
                if (contains(text, kKeywords[f])) {
                    ++matches;
                    columns[f] = static_cast<int>(c);  // the rightmost match wins
                }
            }
        }
        if (matches >= kHeaderMatches) {
            headerFound_ = true;
            columns_ = columns;
        }
    }

    void readRow(const SheetRow& row) {
        if (isEmptyRow(row.cells)) return;
        std::array<std::string, kFieldCount> v;
        int tooLong = -1;  // the first field over its length
        for (int f = 0; f < kFieldCount; ++f) {
            int c = columns_[f];
            if (c < 0 || static_cast<std::size_t>(c) >= row.cells.size()) continue;
            v[f] = base::trim(row.cells[static_cast<std::size_t>(c)]);
            const std::size_t max = kLengths[f].chars;
            const bool cut = !row.cut.empty() && std::find(row.cut.begin(), row.cut.end(), c) != row.cut.end();
            // No more bytes than characters allowed: no need to count them.
            if (!cut && (max == 0 || v[f].size() <= max || base::codePointLength(v[f]) <= max)) continue;
            if (max > 0) v[f].resize(base::utf8::prefixLength(v[f], max));
            if (tooLong < 0) tooLong = f;
        }
        v[kPurchaseDate] = normalizeExcelDate(v[kPurchaseDate]);
        // An update names its asset by number and may carry only the cells that change; the
        // ledger export's total line and its footer are no assets.
        const bool update = mode_ == core::ImportMode::Update;
        if (v[kName].empty() && v[kCategory].empty() && v[kDept].empty() &&
            (!update || v[kAssetNo].empty() || v[kAssetNo] == kTotalMark || onlyNumber(v)))
            return;
        if (v[kName] == kSampleName && contains(v[kRemark], kSampleMark)) return;
        auto rowError = [&](std::string reason) {
            out.errors.push_back({row.number, std::move(reason)});
            core::AssetInput shown;
            shown.assetNo = v[kAssetNo];
            shown.name = v[kName];
            shown.category = v[kCategory];
            shown.dept = v[kDept];
            shown.row = row.number;
            out.errorInputs.push_back(std::move(shown));
        };
        core::FilledFields filled;
        for (int f = 0; f < kFieldCount; ++f) filled[f] = !v[f].empty();

        if (tooLong >= 0) {
            const FieldLength& l = kLengths[tooLong];
            return rowError(l.chars == 0 ? l.cutMessage : base::format("%s不能超过 %zu 个字符", l.label, l.chars));
        }
        core::AssetInput in;
        if (!update || !v[kPrice].empty()) {
            auto price = parseMoney(v[kPrice]);
            if (!price) return rowError(core::kImportPriceFormat);
            in.price = *price;
        }
        if (v[kLifeYears].empty()) {
            in.lifeYears = 5;
        } else {
            auto life = parseInteger(v[kLifeYears]);
            if (!life) return rowError("折旧年限需为整数");
            in.lifeYears = *life;
        }
        if (v[kResidualRate].empty()) {
            in.residualRate = 5;
        } else {
            auto rate = parseMoney(v[kResidualRate]);
            if (!rate) return rowError("残值率格式不正确");
            in.residualRate = *rate;
        }
        in.status = v[kStatus].empty() ? "在用" : std::move(v[kStatus]);
        if (!v[kPurchaseDate].empty() && !core::validDate(v[kPurchaseDate]))
            return rowError("采购日期格式应为 YYYY-MM-DD");
        if (!v[kAssetNo].empty()) {
            auto [it, fresh] = numbers_.emplace(v[kAssetNo], row.number);
            if (!fresh) return rowError(base::format("资产编号与第 %d 行重复", it->second));
        }
        in.assetNo = std::move(v[kAssetNo]);
        in.name = std::move(v[kName]);
        in.category = std::move(v[kCategory]);
        in.model = std::move(v[kModel]);
        in.brand = std::move(v[kBrand]);
        in.dept = std::move(v[kDept]);
        in.owner = std::move(v[kOwner]);
        in.location = std::move(v[kLocation]);
        in.purchaseDate = std::move(v[kPurchaseDate]);
        in.remark = std::move(v[kRemark]);
        in.row = row.number;
        out.inputs.push_back(std::move(in));
        out.filled.push_back(filled);
    }

    core::ImportMode mode_;
    bool headerFound_ = false;
    std::array<int, kFieldCount> columns_{};
    std::unordered_map<std::string, int> numbers_;  // asset number → first row carrying it
};

}  // namespace

std::optional<double> parseMoney(std::string_view text) {
    std::string t = base::trim(text);
    std::string kept;
    static const std::string_view kRemoved[] = {",", "¥", "￥", "%"};
    for (std::size_t i = 0; i < t.size();) {
        bool removed = false;
        // Signs are compared as whole byte strings, so a multi-byte "¥" or "￥" goes in one step
        // and no stray byte stays behind. They are removed wherever they stand: "¥1,200" leaves
        // "1200".
        for (std::string_view r : kRemoved) {
            if (std::string_view(t).substr(i, r.size()) == r) {
                i += r.size();
                removed = true;
                break;
            }
        }
        if (!removed) kept += t[i++];
    }
    return parseDecimal(kept);
}

std::string normalizeExcelDate(std::string_view text) {
    std::string t = base::trim(text);
    if (t.empty()) return t;
    std::string out;
    // Only the dash form demands two-digit months and days: "2024/3/5" becomes 2024-03-05, while
    // "2024-3-5" matches no form and is returned as it is.
    if (readDate(t, "-", "-", "", true, out)) return out;
    if (readDate(t, "/", "/", "", false, out)) return out;
    if (readDate(t, ".", ".", "", false, out)) return out;
    if (readDate(t, "年", "月", "日", false, out)) return out;
    if (readDateTime(t, out)) return out;
    // The bounds keep other numbers from being taken for day serials: a bare year 2024 is too
    // small and 20240305 too large, so both stay text. Truncating drops the time of day, 45356.75
    // becoming 45356.
    if (auto n = parseDecimal(t); n && *n > 20000 && *n < 80000) {
        std::string d = serialToDate(std::trunc(*n));
        if (!d.empty()) return d;
    }
    return t;
}

bool isEmptyRow(const std::vector<std::string>& cells) {
    for (const std::string& c : cells)
        if (!base::isBlank(c)) return false;
    return true;
}

namespace {

// Streams the first sheet of the file through take; the open and no-sheet failures come back
// as the error of the whole parse (`whole`), a failed read as the status.
base::Status readFirstSheet(const std::string& path, const std::function<bool(SheetRow&)>& take,
                            std::optional<base::Error>& whole) {
    const XlsxLimits lim = importLimits();
    if (base::hasExtension(path, ".csv")) {
        auto csv = CsvReader::open(path, lim);
        if (!csv) {
            whole = base::wrap("无法读取 CSV 文件", csv.error());
            return base::okStatus();
        }
        return (*csv)->forEachRow(take);
    }
    if (base::hasExtension(path, ".xls")) {
        auto book = XlsReader::open(path, lim);
        if (!book) {
            whole = base::wrap("无法读取 Excel 文件", book.error());
            return base::okStatus();
        }
        if ((*book)->sheetCount() == 0) {
            whole = base::Error("Excel 文件中没有工作表");
            return base::okStatus();
        }
        return (*book)->forEachRow(0, take);
    }
    auto book = XlsxReader::open(path, lim);
    if (!book) {
            whole = base::wrap("无法读取 Excel 文件", book.error());
            return base::okStatus();
        }
    const SheetInfo* sheet = (*book)->sheetAt(0);
    if (!sheet) {
            whole = base::Error("Excel 文件中没有工作表");
            return base::okStatus();
        }
    return (*book)->forEachRow(*sheet, take);
}

}  // namespace

base::Result<ParsedWorkbook> ParseAssetWorkbook(const std::string& path, core::ImportMode mode) {
    RowReader reader(mode);
    std::optional<base::Error> whole;
    auto st = readFirstSheet(path, [&reader](SheetRow& row) { return reader.take(row); }, whole);
    if (whole) return *whole;
    // Reading stops at the first row past the limit, so a huge sheet costs no more than that.
    if (reader.tooMany) return base::Error(base::format("单次导入不能超过 %d 行", kMaxImportRows));
    if (!st) return base::wrap("读取工作表失败", st.error());
    if (!reader.headerFound()) return base::Error("未找到正确的表头，请下载并使用系统模板");
    if (reader.out.inputs.empty() && reader.out.errors.empty())
        return base::Error("未读取到有效数据，请使用系统模板填写后导入");
    return std::move(reader.out);
}

base::Status AssetTemplate(const std::string& path) {
    sheetData d;
    d.SheetName = "资产导入";
    // Each header must keep its keyword from kKeywords, or a filled-in template loses that column.
    // Headers, widths and the sample row's values line up by position, 14 of each.
    d.Headers = {"资产编号(可空)", "资产名称*", "资产分类*", "规格型号", "品牌",
                 "使用部门*", "责任人*", "存放地点", "采购日期*(YYYY-MM-DD)", "采购金额*",
                 "资产状态", "折旧年限", "残值率(%)", "备注"};
    d.Widths = {16, 22, 12, 18, 12, 12, 10, 16, 22, 14, 10, 10, 10, 24};
    d.Rows.push_back({std::string(), std::string(kSampleName), std::string("电子设备"),
                      std::string("ThinkPad T14"), std::string("联想"), std::string("信息中心"),
                      std::string("张三"), std::string("总部 3 楼"), core::todayText(),
                      6999.0,  // a floating-point value, so the money format shows 6,999.00
                      std::string("在用"), std::int64_t{5}, std::int64_t{5},
                      std::string("示例数据，请删除后再导入")});
    d.Notes = {
        "填写说明：带 * 为必填；资产编号留空时系统自动生成；资产状态支持：在用/闲置/维修/报废；"
        "残值率填写百分数（如 5 表示 5%）。",
        "请勿修改表头顺序，导入前删除示例行。"};
    return writeWorkbook(path, "资产批量导入模板", {d});
}

}  // namespace excelio
