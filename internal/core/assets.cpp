#include "core/assets.h"

#include <cstdint>
#include <string_view>

#include "core/db.h"
#include "core/dicts.h"
#include "core/images.h"
#include "core/store.h"
#include "core/text.h"
#include "core/timeutil.h"

namespace core {

const char* const kAssetColumns =
    "asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, "
    "status, life_years, residual_rate, remark, created_at, updated_at";

Asset readAsset(const Stmt& st, int c) {
    Asset a;
    a.assetNo = st.colText(c + 0);
    a.name = st.colText(c + 1);
    a.category = st.colText(c + 2);
    a.model = st.colText(c + 3);
    a.brand = st.colText(c + 4);
    a.dept = st.colText(c + 5);
    a.owner = st.colText(c + 6);
    a.location = st.colText(c + 7);
    a.purchaseDate = st.colText(c + 8);
    a.price = st.colDouble(c + 9);
    a.status = st.colText(c + 10);
    a.lifeYears = static_cast<int>(st.colInt(c + 11));
    a.residualRate = st.colDouble(c + 12);
    a.remark = st.colText(c + 13);
    a.createdAt = st.colText(c + 14);
    a.updatedAt = st.colText(c + 15);
    return a;
}

bool isAssetStatus(const std::string& status) {
    for (const char* s : kAssetStatuses)
        if (status == s) return true;
    return false;
}

namespace {

const char* const kIssueOpen = "领用中";
// The issued flag as one more column; its one parameter is kIssueOpen.
const char* const kIssuedColumn =
    "EXISTS (SELECT 1 FROM issue_record i WHERE i.asset_no = asset.asset_no AND i.status = ?)";
const char* const kNoSuchAsset = "资产不存在或已被删除";

// The leading decimal integer (optional sign, digits) of a text; false when none or when it
// does not fit.
bool leadingInteger(std::string_view s, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t start = i;
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (v > (INT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    if (i == start) return false;
    out = negative ? -v : v;
    return true;
}

// The sequence of a stored number under the year's prefix: exactly three pieces at "-" and
// an integer at the start of the third.
bool sequenceOf(const std::string& no, std::int64_t& seq) {
    std::size_t a = no.find('-');
    if (a == std::string::npos) return false;
    std::size_t b = no.find('-', a + 1);
    if (b == std::string::npos || no.find('-', b + 1) != std::string::npos) return false;
    return leadingInteger(std::string_view(no).substr(b + 1), seq);
}

struct Where {
    std::string sql = " WHERE 1 = 1";
    std::vector<std::string> params;
    void add(const char* cond, const std::string& v, int times = 1) {
        sql += " AND ";
        sql += cond;
        for (int i = 0; i < times; ++i) params.push_back(v);
    }
};

Where assetWhere(const AssetFilter& f) {
    Where w;
    std::string keyword = trim(f.keyword);
    if (!keyword.empty())
        w.add("(asset_no LIKE ? OR name LIKE ? OR owner LIKE ?)", "%" + keyword + "%", 3);
    if (!f.category.empty()) w.add("category = ?", f.category);
    if (!f.dept.empty()) w.add("dept = ?", f.dept);
    if (!f.owner.empty()) w.add("owner LIKE ?", "%" + trim(f.owner) + "%");
    if (!f.status.empty()) w.add("status = ?", f.status);
    if (!f.dateFrom.empty()) w.add("purchase_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("purchase_date <= ?", f.dateTo);
    return w;
}

// Reads one asset row with the issued flag after it.
Asset readListed(const Stmt& st) {
    Asset a = readAsset(st, 0);
    a.issued = st.colInt(16) != 0;
    return a;
}

}  // namespace

Status validateAsset(AssetInput& in, const std::unordered_set<std::string>& categories,
                     const std::unordered_set<std::string>& departments) {
    in.name = trim(in.name);
    in.category = trim(in.category);
    in.dept = trim(in.dept);
    in.owner = trim(in.owner);
    in.assetNo = trim(in.assetNo);

    if (in.name.empty()) return Error("请填写资产名称");
    if (codePointLength(in.name) > 60) return Error("资产名称不能超过 60 个字符");
    if (in.category.empty()) return Error("请选择资产分类");
    if (!categories.empty() && !categories.count(in.category))
        return Error("资产分类不存在或已停用");
    if (in.dept.empty()) return Error("请选择使用部门");
    if (!departments.empty() && !departments.count(in.dept))
        return Error("使用部门不存在或已停用");
    if (in.owner.empty()) return Error("请填写责任人");
    if (in.purchaseDate.empty() || !validDate(in.purchaseDate))
        return Error("请选择正确的采购日期");
    if (in.purchaseDate > todayText()) return Error("采购日期不能晚于今天");
    // Written as "not above 0" so that a NaN is refused too.
    if (!(in.price > 0)) return Error("采购金额需大于 0");
    if (in.status.empty()) in.status = "在用";
    if (!isAssetStatus(in.status)) return Error("资产状态不正确");
    if (in.lifeYears == 0) in.lifeYears = 5;
    if (in.lifeYears < 1 || in.lifeYears > 30) return Error("折旧年限需在 1 至 30 年之间");
    if (!(in.residualRate >= 0 && in.residualRate <= 100))
        return Error("残值率需在 0 至 100 之间");
    if (codePointLength(in.remark) > 200) return Error("备注不能超过 200 个字符");
    return {};
}

std::string assetNoPrefix(int year) { return format("ZC-%04d-", year); }

std::string formatAssetNo(int year, std::int64_t seq) {
    return assetNoPrefix(year) + format("%04lld", static_cast<long long>(seq));
}

Result<std::int64_t> nextAssetSeq(Store& s, int year) {
    auto g = s.lock();
    auto st = s.db().prepare("SELECT asset_no FROM asset WHERE asset_no LIKE ?");
    if (!st) return st.error();
    st->bindAll(assetNoPrefix(year) + "%");
    std::int64_t largest = 0;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        std::int64_t seq;
        if (sequenceOf(st->colText(0), seq) && seq > largest && seq < INT64_MAX) largest = seq;
    }
    return largest + 1;
}

Result<std::string> NextAssetNo(Store& s) {
    int year = currentYear();
    auto seq = nextAssetSeq(s, year);
    if (!seq) return seq.error();
    return formatAssetNo(year, *seq);
}

Result<AssetListResult> ListAssets(Store& s, const AssetFilter& f) {
    Where w = assetWhere(f);
    std::int64_t pageSize = f.pageSize < 1 ? 20 : f.pageSize;
    std::int64_t page = f.page < 1 ? 1 : f.page;
    std::int64_t offset = (page - 1) * pageSize;

    AssetListResult out;
    auto g = s.lock();
    {
        auto st = s.db().prepare("SELECT COUNT(*), COALESCE(SUM(price), 0) FROM asset" + w.sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < w.params.size(); ++i)
            st->bind(static_cast<int>(i + 1), w.params[i]);
        auto r = st->step();
        if (!r) return r.error();
        if (*r) {
            out.total = st->colInt(0);
            out.sum = round2(st->colDouble(1));
        }
    }
    // The page is picked on row ids alone, so the sort carries keys only and the issued test
    // runs for the page's rows rather than for every match (deep pages of a large ledger).
    // A page holding every match (the export) reads straight along the list order instead:
    // nothing is skipped, so the whole result needs no second sort.
    const bool whole = offset == 0 && pageSize >= out.total;
    const std::string order = " ORDER BY created_at DESC, asset_no DESC";
    auto st = s.db().prepare(std::string("SELECT ") + kAssetColumns + ", " + kIssuedColumn +
                             (whole ? " FROM asset" + w.sql + order + " LIMIT ? OFFSET ?"
                                    : " FROM asset WHERE rowid IN (SELECT rowid FROM asset" + w.sql +
                                          order + " LIMIT ? OFFSET ?)" + order));
    if (!st) return st.error();
    int p = 1;
    st->bind(p++, kIssueOpen);
    for (const auto& v : w.params) st->bind(p++, v);
    st->bind(p++, pageSize);
    st->bind(p++, offset);
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.items.push_back(readListed(*st));
    }
    return out;
}

Result<Asset> GetAsset(Store& s, const std::string& assetNo) {
    auto g = s.lock();
    Asset a;
    {
        auto st = s.db().prepare(std::string("SELECT ") + kAssetColumns + ", " + kIssuedColumn +
                                 " FROM asset WHERE asset_no = ?");
        if (!st) return st.error();
        st->bindAll(kIssueOpen, assetNo);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return Error(kNoSuchAsset);
        a = readListed(*st);
    }
    auto images = loadImages(s, assetNo);
    if (!images) return images.error();
    a.images = std::move(*images);
    return a;
}

Result<Asset> SaveAsset(Store& s, AssetInput in) {
    auto categories = loadDict(s, kCategoryKind);
    auto departments = loadDict(s, kDepartmentKind);
    TB_TRY(validateAsset(in, categories, departments));

    bool edit = !in.assetNo.empty();
    {
        auto g = s.lock();
        if (edit) {
            auto st = s.db().prepare("SELECT COUNT(*) FROM asset WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(in.assetNo);
            auto r = st->step();
            if (!r) return r.error();
            if (!*r || st->colInt(0) == 0) return Error("资产编号不存在，无法编辑");
        } else {
            auto no = NextAssetNo(s);
            if (!no) return no.error();
            in.assetNo = *no;
        }
    }

    // Picture files are written without holding the connection.
    auto plan = prepareImages(s, in.assetNo, std::move(in.images));
    if (!plan) return plan.error();

    {
        auto g = s.lock();
        // Another call may have run while the files were written: take the rows as they are
        // now, so the transaction never keeps a row whose file another save removed.
        TB_TRY(refreshStoredImages(s, *plan));

        Db& db = s.db();
        Tx tx(db);
        TB_TRY(tx.begun());
        std::string now = nowText();
        const double price = round2(in.price);
        if (edit) {
            auto st = db.prepare(
                "UPDATE asset SET name = ?, category = ?, model = ?, brand = ?, dept = ?, "
                "owner = ?, location = ?, purchase_date = ?, price = ?, status = ?, "
                "life_years = ?, residual_rate = ?, remark = ?, updated_at = ? "
                "WHERE asset_no = ?");
            if (!st) return wrap("资产保存失败", st.error());
            st->bindAll(in.name, in.category, in.model, in.brand, in.dept, in.owner, in.location,
                        in.purchaseDate, price, in.status, in.lifeYears, in.residualRate,
                        in.remark, now, in.assetNo);
            if (auto r = st->run(); !r) return wrap("资产保存失败", r.error());
            // Deleted by another call since the check above.
            if (db.changes() == 0) return Error("资产编号不存在，无法编辑");
        } else {
            auto st = db.prepare(std::string("INSERT INTO asset (") + kAssetColumns +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (!st) return wrap("资产保存失败", st.error());
            st->bindAll(in.assetNo, in.name, in.category, in.model, in.brand, in.dept, in.owner,
                        in.location, in.purchaseDate, price, in.status, in.lifeYears,
                        in.residualRate, in.remark, now, now);
            if (auto r = st->run(); !r) return wrap("资产保存失败", r.error());
        }
        TB_TRY(writeImageRows(db, *plan, now));
        TB_TRY(tx.commit());
    }

    removeDroppedImages(s, *plan);
    return GetAsset(s, in.assetNo);
}

Status DeleteAsset(Store& s, const std::string& assetNo) {
    std::vector<std::string> files;
    {
        auto g = s.lock();
        Db& db = s.db();
        {
            auto st = db.prepare("SELECT COUNT(*) FROM issue_record WHERE asset_no = ? AND status = ?");
            if (!st) return st.error();
            st->bindAll(assetNo, kIssueOpen);
            auto r = st->step();
            if (!r) return r.error();
            if (*r && st->colInt(0) > 0) return Error("该资产正在领用中，请先办理归还后再删除");
        }
        if (auto images = loadImages(s, assetNo))
            for (const auto& im : *images) files.push_back(im.filePath);

        Tx tx(db);
        TB_TRY(tx.begun());
        {
            auto st = db.prepare("DELETE FROM asset_image WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(assetNo);
            TB_TRY(st->run());
        }
        {
            auto st = db.prepare("DELETE FROM asset WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(assetNo);
            TB_TRY(st->run());
            if (db.changes() == 0) return Error(kNoSuchAsset);
        }
        TB_TRY(tx.commit());
    }
    // The folder itself stays.
    removeImageFiles(s, files);
    return {};
}

}  // namespace core
