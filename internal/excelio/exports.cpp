/*
 * Lays out the ledger, journal, stocktake, disposal, depreciation, report, log and account lists
 * as workbooks. Each export lists its columns, lets `table` turn them into a sheet description,
 * adds notes and, where there are figures to total, a total row, and hands the result to
 * writeWorkbook. The description holds no rows, only a function that reads the columns and records
 * by reference, so both must stay alive and unchanged until writeWorkbook returns. Total rows are
 * matched to the columns by position alone: whoever inserts, removes or moves a column must adjust
 * the total row of the same export.
 */
#include "excelio/exports.h"

#include <functional>
#include <string_view>

#include "base/text.h"
#include "excelio/writer.h"

namespace excelio {
namespace {

// The wide blank between the parts of a note line.
constexpr const char* kWide = "\u3000";

// These helpers give every column function the same return type, and the kind of Value they make
// tells text from figures. The text is copied, so a cell does not depend on the record it came
// from.
Value text(std::string_view s) { return std::string(s); }
Value integer(std::int64_t i) { return i; }
Value number(double d) { return d; }
// An empty text, for the places in a total row that have nothing to add up.
Value empty() { return std::string(); }

// One column for records of type R. The order in the vector is the order on the sheet, and `value`
// is called once for each data row.
template <class R>
struct Column {
    const char* header;
    double width;
    std::function<Value(const R&)> value;
};

// The headers, widths and `count` data rows, row k from the record `at(k)`. The rows are made
// while the sheet is written (the columns and what `at` reads must outlive the write), never
// held as a second copy.
template <class R, class At>
sheetData table(const std::string& sheetName, const std::vector<Column<R>>& cols,
                std::size_t count, At at) {
    sheetData sd;
    sd.SheetName = sheetName;
    // Header and width are added together, so the two lists have the same length, in the same
    // order.
    for (const auto& c : cols) {
        sd.Headers.push_back(c.header);
        sd.Widths.push_back(c.width);
    }
    sd.RowCount = count;
    // `at` is captured by copy because the parameter is gone once `table` returns; `cols` refers
    // to the caller's vector, which is still there during the write. A column list passed as a
    // temporary would dangle.
    sd.RowAt = [&cols, at](std::size_t k, ValueRow& row) {
        // decltype(auto) keeps exactly what `at` returns: a reference to a record in a vector,
        // without a copy, or a LedgerRow by value, which then lives as long as `r`.
        decltype(auto) r = at(k);
        // Each cell is assigned below, so nothing of an earlier row remains when the caller passes
        // the same `row` again.
        row.resize(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) row[i] = cols[i].value(r);
    };
    return sd;
}

template <class R>
sheetData table(const std::string& sheetName, const std::vector<Column<R>>& cols,
                const std::vector<R>& records) {
    // The return type is spelled out because a lambda without it would return by value and copy a
    // whole record for each row. `records` is the caller's vector and, like the columns, must
    // outlive the write.
    return table(sheetName, cols, records.size(),
                 [&records](std::size_t k) -> const R& { return records[k]; });
}

// One row of an asset table, as the ledger's columns read it.
struct LedgerRow {
    // A reference and an index only, so making one for each row is cheap; the table must outlive
    // it.
    const core::AssetTable& t;
    std::size_t k;
    // The qualified name is needed: inside the struct, plain `text` would find this member instead
    // of the helper.
    Value text(core::AssetTable::Text c) const { return excelio::text(t.text(k, c)); }
};

}  // namespace

std::string displayScope(const std::string& scopeType, const std::string& scopeValue) {
    if (scopeValue.empty()) return scopeType;
    return scopeType + "（" + scopeValue + "）";
}

// The total is written as the caller passes it; it is neither computed from the rows nor compared
// with them here.
base::Status ExportAssets(const std::string& path, const core::AssetTable& assets,
                          double totalAmount) {
    using A = LedgerRow;
    using T = core::AssetTable;
    std::vector<Column<A>> cols = {
        {"资产编号", 16, [](const A& a) { return a.text(T::AssetNo); }},
        {"资产名称", 22, [](const A& a) { return a.text(T::Name); }},
        {"资产分类", 12, [](const A& a) { return a.text(T::Category); }},
        {"规格型号", 16, [](const A& a) { return a.text(T::Model); }},
        {"品牌", 12, [](const A& a) { return a.text(T::Brand); }},
        {"使用部门", 12, [](const A& a) { return a.text(T::Dept); }},
        {"责任人", 10, [](const A& a) { return a.text(T::Owner); }},
        {"存放地点", 18, [](const A& a) { return a.text(T::Location); }},
        {"采购日期", 13, [](const A& a) { return a.text(T::PurchaseDate); }},
        {"采购金额", 14, [](const A& a) { return number(a.t.price(a.k)); }},
        {"资产状态", 10, [](const A& a) { return a.text(T::Status); }},
        {"折旧年限", 10, [](const A& a) { return integer(a.t.lifeYears(a.k)); }},
        {"残值率(%)", 10, [](const A& a) { return number(a.t.residualRate(a.k)); }},
        {"备注", 24, [](const A& a) { return a.text(T::Remark); }},
    };
    // `at` makes a LedgerRow for row k on demand, which lets the column functions read an
    // AssetTable as if it held records.
    sheetData sd = table("资产台账", cols, assets.size(),
                         [&assets](std::size_t k) { return LedgerRow{assets, k}; });
    // Sized from the columns, so only the label and the amount need setting; the other cells keep
    // a default Value.
    ValueRow total(cols.size());
    total[0] = text("合计");
    // Index 9 is 采购金额, the tenth column counted from 0. A column inserted before it shifts this
    // index.
    total[9] = number(totalAmount);
    sd.TotalRow = std::move(total);
    sd.Notes = {exportTimeNote() + kWide + "开发：澄岚软件"};
    // `{sd}` copies the description, not the data: RowAt in the copy still reads `cols` and
    // `assets`, both alive until this call returns.
    return writeWorkbook(path, "资产台账", {sd});
}

base::Status ExportIssues(const std::string& path, const std::vector<core::IssueRecord>& records,
                          const std::string& title) {
    using I = core::IssueRecord;
    std::vector<Column<I>> cols = {
        {"流水号", 16, [](const I& r) { return text(r.issueNo); }},
        {"资产编号", 16, [](const I& r) { return text(r.assetNo); }},
        {"资产名称", 22, [](const I& r) { return text(r.assetName); }},
        {"领用人", 12, [](const I& r) { return text(r.userName); }},
        {"领用部门", 12, [](const I& r) { return text(r.dept); }},
        {"领用时间", 13, [](const I& r) { return text(r.issueDate); }},
        {"归还时间", 13, [](const I& r) { return text(r.returnDate); }},
        {"资产现状", 24, [](const I& r) { return text(r.condition); }},
        {"状态", 10, [](const I& r) { return text(r.status); }},
        {"备注", 24, [](const I& r) { return text(r.remark); }},
    };
    // The sheet name is fixed; `title` changes only the title passed to writeWorkbook.
    sheetData sd = table("领用归还流水", cols, records);
    sd.Notes = {exportTimeNote()};
    return writeWorkbook(path, title.empty() ? "领用归还流水" : title, {sd});
}

base::Status ExportStocktake(const std::string& path, const core::StocktakeDetail& detail) {
    using L = core::StocktakeItem;
    // Nine columns, which the total row below has to match value for value.
    std::vector<Column<L>> cols = {
        {"资产编号", 16, [](const L& l) { return text(l.assetNo); }},
        {"资产名称", 22, [](const L& l) { return text(l.assetName); }},
        {"资产分类", 12, [](const L& l) { return text(l.category); }},
        {"使用部门", 12, [](const L& l) { return text(l.dept); }},
        {"责任人", 10, [](const L& l) { return text(l.owner); }},
        {"账面数量", 10, [](const L& l) { return integer(l.bookQty); }},
        {"实盘数量", 10, [](const L& l) { return integer(l.realQty); }},
        {"差异类型", 10, [](const L& l) { return text(l.diffType); }},
        {"差异说明", 28, [](const L& l) { return text(l.diffNote); }},
    };
    const core::Stocktake& t = detail.take;
    sheetData sd = table(t.takeNo, cols, detail.items);
    // The figures come from the stocktake record itself and are not added up from its lines. Gains
    // and losses share the 差异类型 cell as text: a gain of 2 and a loss of 1 read "盘盈 2 / 盘亏 1". The
    // casts make the arguments fit %lld whatever integer type the fields have.
    sd.TotalRow = ValueRow{text("合计"), empty(), empty(), empty(), empty(),
                           integer(t.planQty), integer(t.realQty),
                           text(base::format("盘盈 %lld / 盘亏 %lld", static_cast<long long>(t.gainQty),
                                             static_cast<long long>(t.lossQty))),
                           empty()};
    sd.Notes = {"盘点单：" + t.takeNo + kWide + "盘点名称：" + t.name + kWide + "盘点日期：" +
                    t.takeDate + kWide + "范围：" + displayScope(t.scopeType, t.scopeValue) +
                    kWide + "状态：" + t.status,
                exportTimeNote()};
    // Without extra codes the workbook has the one sheet, so a reader cannot count on a second
    // being there.
    if (detail.extraCodes.empty()) return writeWorkbook(path, "资产盘点报告", {sd});

    // The codes scanned that are no line, only when there are any.
    using E = core::StocktakeExtraCode;
    std::vector<Column<E>> extraCols = {
        {"扫描编码", 20, [](const E& e) { return text(e.code); }},
        {"类型", 12, [](const E& e) {
             // Any kind other than kExtraOutOfScope is shown as 未知编码, so a newly added kind would
             // appear under that name until it gets a case here.
             return text(e.kind == core::kExtraOutOfScope ? "范围外资产" : "未知编码");
         }},
        {"资产编号", 16, [](const E& e) { return text(e.assetNo); }},
        {"资产名称", 22, [](const E& e) { return text(e.name); }},
        {"使用部门", 12, [](const E& e) { return text(e.dept); }},
        {"资产分类", 12, [](const E& e) { return text(e.category); }},
        {"扫描时间", 20, [](const E& e) { return text(e.scannedAt); }},
    };
    sheetData extra = table("范围外与未知编码", extraCols, detail.extraCodes);
    extra.Notes = {"盘点单：" + t.takeNo + kWide + "盘点名称：" + t.name, exportTimeNote()};
    // The lines come first, the extra codes second. Both descriptions refer to their own column
    // list, so `cols` and `extraCols` are both needed until the write ends.
    return writeWorkbook(path, "资产盘点报告", {sd, extra});
}

base::Status ExportDisposals(const std::string& path, const std::vector<core::Disposal>& disposals) {
    using D = core::Disposal;
    // Old and new values stand side by side in pairs: department, responsible person, location.
    std::vector<Column<D>> cols = {
        {"处置单号", 16, [](const D& d) { return text(d.disposalNo); }},
        {"处置类型", 10, [](const D& d) { return text(d.type); }},
        {"资产编号", 16, [](const D& d) { return text(d.assetNo); }},
        {"资产名称", 22, [](const D& d) { return text(d.assetName); }},
        {"原部门", 12, [](const D& d) { return text(d.fromDept); }},
        {"目标部门", 12, [](const D& d) { return text(d.toDept); }},
        {"原责任人", 10, [](const D& d) { return text(d.fromOwner); }},
        {"新责任人", 10, [](const D& d) { return text(d.toOwner); }},
        {"原存放地点", 16, [](const D& d) { return text(d.fromLocation); }},
        {"新存放地点", 16, [](const D& d) { return text(d.toLocation); }},
        {"处置原因", 24, [](const D& d) { return text(d.reason); }},
        {"审批人", 10, [](const D& d) { return text(d.approver); }},
        {"处置日期", 13, [](const D& d) { return text(d.disposalDate); }},
        {"状态", 10, [](const D& d) { return text(d.status); }},
    };
    // No total row: all the columns are text.
    sheetData sd = table("处置记录", cols, disposals);
    sd.Notes = {exportTimeNote()};
    return writeWorkbook(path, "资产处置记录", {sd});
}

base::Status ExportDepreciation(const std::string& path,
                                const std::vector<core::DepreciationRow>& rows,
                                const std::string& period) {
    using R = core::DepreciationRow;
    std::vector<Column<R>> cols = {
        {"资产编号", 16, [](const R& r) { return text(r.assetNo); }},
        {"资产名称", 22, [](const R& r) { return text(r.name); }},
        {"资产分类", 12, [](const R& r) { return text(r.category); }},
        {"使用部门", 12, [](const R& r) { return text(r.dept); }},
        {"采购日期", 13, [](const R& r) { return text(r.purchaseDate); }},
        {"折旧年限", 10, [](const R& r) { return integer(r.lifeYears); }},
        {"资产原值", 14, [](const R& r) { return number(r.price); }},
        {"残值率(%)", 10, [](const R& r) { return number(r.residualRate); }},
        {"月折旧额", 14, [](const R& r) { return number(r.monthly); }},
        {"已计提月数", 12, [](const R& r) { return integer(r.months); }},
        {"累计折旧", 14, [](const R& r) { return number(r.accumulated); }},
        {"资产净值", 14, [](const R& r) { return number(r.netValue); }},
        {"状态", 10, [](const R& r) { return text(r.status); }},
    };
    sheetData sd = table("折旧明细", cols, rows);
    // Plain sums in row order; the money format shows two decimals.
    double price = 0, accumulated = 0, netValue = 0;
    // The records are gone through here for the sums and again during the write, so they must not
    // change in between.
    for (const auto& r : rows) {
        price += r.price;
        accumulated += r.accumulated;
        netValue += r.netValue;
    }
    // Thirteen values for thirteen columns: the sums stand at indexes 6, 10 and 11, counted from
    // 0. The monthly amount has no sum and stays blank, like the years, rate and months.
    sd.TotalRow = ValueRow{text("合计"), empty(), empty(), empty(), empty(), empty(),
                           number(price), empty(), empty(), empty(), number(accumulated),
                           number(netValue), empty()};
    // Only the period varies, and it is written as received; the method is fixed text, to be
    // changed by hand if the calculation ever uses another.
    sd.Notes = {"折旧期间：" + period + kWide + "折旧方法：平均年限法（直线法）" + kWide +
                exportTimeNote()};
    return writeWorkbook(path, "折旧报表（平均年限法）", {sd});
}

base::Status ExportSummaryReport(const std::string& path, const std::vector<core::SummaryRow>& rows) {
    using S = core::SummaryRow;
    std::vector<Column<S>> cols = {
        {"资产分类", 16, [](const S& r) { return text(r.category); }},
        {"资产数量", 12, [](const S& r) { return integer(r.count); }},
        {"资产原值", 16, [](const S& r) { return number(r.price); }},
        {"资产净值", 16, [](const S& r) { return number(r.netValue); }},
        {"原值占比(%)", 14, [](const S& r) { return number(r.percent); }},
    };
    sheetData sd = table("资产汇总", cols, rows);
    std::int64_t count = 0;
    double price = 0, netValue = 0;
    for (const auto& r : rows) {
        count += r.count;
        price += r.price;
        netValue += r.netValue;
    }
    // The share is a constant 100, not the sum of the rows: three shares rounded to 33.33 would
    // add up to 99.99.
    sd.TotalRow = ValueRow{text("合计"), integer(count), number(price), number(netValue), number(100)};
    sd.Notes = {exportTimeNote()};
    return writeWorkbook(path, "资产汇总统计表", {sd});
}

base::Status ExportDeptReport(const std::string& path, const std::vector<core::DeptRow>& rows) {
    using D = core::DeptRow;
    std::vector<Column<D>> cols = {
        {"使用部门", 16, [](const D& r) { return text(r.dept); }},
        {"资产数量", 12, [](const D& r) { return integer(r.count); }},
        {"资产原值", 16, [](const D& r) { return number(r.price); }},
        {"在用", 10, [](const D& r) { return integer(r.inUse); }},
        {"闲置", 10, [](const D& r) { return integer(r.idle); }},
        {"维修", 10, [](const D& r) { return integer(r.repair); }},
        {"报废", 10, [](const D& r) { return integer(r.scrapped); }},
        {"原值占比(%)", 14, [](const D& r) { return number(r.percent); }},
    };
    // The status columns take their counts straight from the record; nothing here compares them
    // with 资产数量.
    sheetData sd = table("部门分布", cols, rows);
    std::int64_t count = 0;
    double price = 0;
    for (const auto& r : rows) {
        count += r.count;
        price += r.price;
    }
    // The status counts are not summed.
    sd.TotalRow = ValueRow{text("合计"), integer(count), number(price), empty(), empty(),
                           empty(), empty(), number(100)};
    sd.Notes = {exportTimeNote()};
    return writeWorkbook(path, "部门资产分布统计表", {sd});
}

base::Status ExportLogs(const std::string& path, const std::vector<core::LogRow>& rows) {
    using L = core::LogRow;
    std::vector<Column<L>> cols = {
        {"操作时间", 20, [](const L& r) { return text(r.logTime); }},
        {"操作人", 14, [](const L& r) { return text(r.userName); }},
        {"角色", 12, [](const L& r) { return text(r.role); }},
        {"操作类型", 20, [](const L& r) { return text(r.action); }},
        {"操作对象", 36, [](const L& r) { return text(r.target); }},
        {"来源", 10, [](const L& r) { return text(r.source); }},
    };
    sheetData sd = table("操作日志", cols, rows);
    // The std::string is needed because two character pointers cannot be added; the first operand
    // must be a string object.
    sd.Notes = {std::string("说明：系统自动保留最近三个月的操作日志。") + kWide + exportTimeNote()};
    return writeWorkbook(path, "操作日志", {sd});
}

base::Status ExportUsers(const std::string& path, const std::vector<core::User>& users) {
    using U = core::User;
    // Only fields named by a column reach the sheet, so whatever else a User carries stays out of
    // the file. The role goes through roleText to be written as display text.
    std::vector<Column<U>> cols = {
        {"用户名", 18, [](const U& u) { return text(u.username); }},
        {"姓名", 14, [](const U& u) { return text(u.name); }},
        {"角色", 14, [](const U& u) { return text(core::roleText(u.role)); }},
        {"状态", 10, [](const U& u) { return text(u.status); }},
        {"创建时间", 20, [](const U& u) { return text(u.createdAt); }},
        {"最后登录", 20, [](const U& u) { return text(u.lastLogin); }},
    };
    sheetData sd = table("账号列表", cols, users);
    sd.Notes = {"说明：本表为系统账号清单，" + exportTimeNote()};
    return writeWorkbook(path, "系统账号列表", {sd});
}

}  // namespace excelio
