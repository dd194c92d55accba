#include "core/ledger/assets.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ledger/asset_extra.h"
#include "core/ledger/attachments.h"
#include "core/store/db.h"
#include "core/system/dicts.h"
#include "core/ledger/images.h"
#include "core/store/schema.h"
#include "core/store/store.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/store/timeutil.h"

namespace core {

bool isAssetStatus(const std::string& status) {
    for (const char* s : kAssetStatuses)
        if (status == s) return true;
    return false;
}

namespace {

// The leading decimal integer (optional sign, digits) of a text; false when none or when it
// does not fit.
bool leadingInteger(std::string_view s, std::int64_t& out) {
    base::LeadingInteger n = base::leadingInteger(s);
    if (n.length == 0 || !n.fits || n.value == INT64_MIN) return false;
    out = n.value;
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

}  // namespace

base::Status validateAsset(AssetInput& in, const std::unordered_set<std::string>& categories,
                     const std::unordered_set<std::string>& departments) {
    in.name = base::trim(in.name);
    in.category = base::trim(in.category);
    in.dept = base::trim(in.dept);
    in.owner = base::trim(in.owner);
    in.assetNo = base::trim(in.assetNo);

    if (in.name.empty()) return base::Error("请填写资产名称");
    if (base::codePointLength(in.name) > 60) return base::Error("资产名称不能超过 60 个字符");
    if (in.category.empty()) return base::Error("请选择资产分类");
    if (!categories.empty() && !categories.count(in.category))
        return base::Error("资产分类不存在或已停用");
    if (in.dept.empty()) return base::Error("请选择使用部门");
    if (!departments.empty() && !departments.count(in.dept))
        return base::Error("使用部门不存在或已停用");
    if (in.owner.empty()) return base::Error("请填写责任人");
    if (in.purchaseDate.empty() || !validDate(in.purchaseDate))
        return base::Error("请选择正确的采购日期");
    if (in.purchaseDate > todayText()) return base::Error("采购日期不能晚于今天");
    // Written as "not above 0" so that a NaN is refused too.
    if (!(in.price > 0)) return base::Error("采购金额需大于 0");
    // The largest amount a double holds to the cent with room left for the ledger's sums.
    if (in.price > kMaxPrice) return base::Error("采购金额超出允许范围");
    if (in.status.empty()) in.status = kAssetInUse;
    if (!isAssetStatus(in.status)) return base::Error("资产状态不正确");
    if (in.lifeYears == 0) in.lifeYears = 5;
    if (in.lifeYears < 1 || in.lifeYears > 30) return base::Error("折旧年限需在 1 至 30 年之间");
    if (!(in.residualRate >= 0 && in.residualRate <= 100))
        return base::Error("残值率需在 0 至 100 之间");
    if (base::codePointLength(in.remark) > 200) return base::Error("备注不能超过 200 个字符");
    // After the checks above, so that a name refused before is refused as before.
    TB_TRY(base::checkShownText(in.name, "资产名称"));
    TB_TRY(base::checkShownText(in.model, "规格型号"));
    TB_TRY(base::checkShownText(in.brand, "品牌"));
    TB_TRY(base::checkShownText(in.owner, "责任人"));
    return base::checkShownText(in.location, "存放地点");
}

std::string assetNoPrefix(int year) { return base::format("ZC-%04d-", year); }

std::string formatAssetNo(int year, std::int64_t seq) {
    return assetNoPrefix(year) + base::format("%04lld", static_cast<long long>(seq));
}

base::Result<std::int64_t> nextAssetSeq(Store& s, int year) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT asset_no FROM asset WHERE asset_no LIKE ?"));
    std::int64_t largest = 0;
    TB_TRY(st.bindAll(assetNoPrefix(year) + "%").eachRow([&](const Stmt& row) {
        std::int64_t seq;
        if (sequenceOf(row.colText(0), seq) && seq > largest && seq < INT64_MAX) largest = seq;
    }));
    return largest + 1;
}

base::Result<std::string> NextAssetNo(Store& s) {
    int year = currentYear();
    TB_ASSIGN_OR_RETURN(auto seq, nextAssetSeq(s, year));
    return formatAssetNo(year, seq);
}

base::Result<Asset> findAsset(Store& s, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kAssetColumns.select(" FROM asset WHERE asset_no = ?")));
    TB_ASSIGN_OR_RETURN(bool found, st.bindAll(assetNo).step());
    if (!found) return base::Error("资产不存在");
    return kAssetColumns.read(st);
}

base::Status checkAssetExists(Db& db, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT 1 FROM asset WHERE asset_no = ?"));
    TB_ASSIGN_OR_RETURN(bool found, st.bindAll(assetNo).step());
    if (!found) return base::Error("资产不存在");
    return {};
}

base::Result<Asset> GetAsset(Store& s, const std::string& assetNo) {
    auto g = s.Read();
    Asset a;
    {
        TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kListedColumns.select(" FROM asset WHERE asset_no = ?")));
        TB_ASSIGN_OR_RETURN(bool found, st.bindAll(kIssueOpen, assetNo).step());
        if (!found) return base::Error(kNoSuchAsset);
        a = kListedColumns.read(st);
    }
    TB_ASSIGN_OR_RETURN(a.images, loadImages(s, assetNo));
    return a;
}

namespace {

base::Status validateWithDicts(Store& s, AssetInput& in) {
    return validateAsset(in, loadDict(s, kCategoryKind), loadDict(s, kDepartmentKind));
}

}  // namespace

base::Result<Asset> SaveAsset(Store& s, AssetInput in) {
    TB_TRY(validateWithDicts(s, in));

    bool edit = !in.assetNo.empty();
    {
        auto g = s.Read();
        if (edit) {
            TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT COUNT(*) FROM asset WHERE asset_no = ?"));
            TB_ASSIGN_OR_RETURN(bool found, st.bindAll(in.assetNo).step());
            if (!found || st.colInt(0) == 0) return base::Error("资产编号不存在，无法编辑");
        } else {
            TB_ASSIGN_OR_RETURN(in.assetNo, NextAssetNo(s));
        }
    }

    // Picture files are written without holding the connection.
    TB_ASSIGN_OR_RETURN(auto plan, prepareImages(s, in.assetNo, std::move(in.images)));

    {
        auto w = s.Write();
        TB_TRY(w.begun());
        // A dictionary entry disabled in between (by this or another process) is refused as
        // if it had been disabled before; the checks pass again unless something changed.
        TB_TRY(validateWithDicts(s, in));
        // Another call may have run while the files were written: take the rows as they are
        // now, so the transaction never keeps a row whose file another save removed.
        TB_TRY(refreshStoredImages(s, plan));

        Db& db = s.Database();
        std::string now = nowText();
        const double price = base::round2(in.price);
        if (edit) {
            auto st = db.prepare(
                "UPDATE asset SET name = ?, category = ?, model = ?, brand = ?, dept = ?, "
                "owner = ?, location = ?, purchase_date = ?, price = ?, status = ?, "
                "life_years = ?, residual_rate = ?, remark = ?, updated_at = ? "
                "WHERE asset_no = ?");
            if (!st) return base::wrap("资产保存失败", st.error());
            st->bindAll(in.name, in.category, in.model, in.brand, in.dept, in.owner, in.location,
                        in.purchaseDate, price, in.status, in.lifeYears, in.residualRate,
                        in.remark, now, in.assetNo);
            if (auto r = st->run(); !r) return base::wrap("资产保存失败", r.error());
            // Deleted by another call since the check above.
            if (db.changes() == 0) return base::Error("资产编号不存在，无法编辑");
        } else {
            auto st = db.prepare("INSERT INTO asset (" + kAssetColumns.list() +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (!st) return base::wrap("资产保存失败", st.error());
            st->bindAll(in.assetNo, in.name, in.category, in.model, in.brand, in.dept, in.owner,
                        in.location, in.purchaseDate, price, in.status, in.lifeYears,
                        in.residualRate, in.remark, now, now);
            if (auto r = st->run(); !r) return base::wrap("资产保存失败", r.error());
        }
        TB_TRY(writeImageRows(db, plan, now));
        TB_TRY(w.commit());
    }

    removeDroppedImages(s, plan);
    return GetAsset(s, in.assetNo);
}

base::Status DeleteAsset(Store& s, const std::string& assetNo) {
    std::vector<std::string> files, attached;
    {
        // The issue check inside the transaction: no process can issue the asset before it goes.
        auto w = s.Write();
        TB_TRY(w.begun());
        Db& db = s.Database();
        {
            TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT COUNT(*) FROM issue_record WHERE asset_no = ? AND status = ?"));
            TB_ASSIGN_OR_RETURN(bool found, st.bindAll(assetNo, kIssueOpen).step());
            if (found && st.colInt(0) > 0) return base::Error("该资产正在领用中，请先办理归还后再删除");
        }
        {
            // A sheet still being counted would be left with a line naming nothing.
            TB_ASSIGN_OR_RETURN(auto st, db.prepare(
                "SELECT t.take_no FROM stocktake_item i JOIN stocktake t ON t.take_no = i.take_no "
                "WHERE i.asset_no = ? AND t.status <> ? ORDER BY t.id LIMIT 1"));
            TB_ASSIGN_OR_RETURN(bool open, st.bindAll(assetNo, kTakeDone).step());
            if (open) return base::Error("该资产在未完成的盘点单 " + st.colText(0) + " 中，请先完成盘点");
        }
        if (auto images = loadImages(s, assetNo))
            for (const auto& im : *images) files.push_back(im.filePath);

        {
            TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM asset_image WHERE asset_no = ?"));
            TB_TRY(st.bindAll(assetNo).run());
        }
        TB_TRY(DeleteAssetExtra(db, assetNo));
        TB_ASSIGN_OR_RETURN(attached, deleteAttachmentRows(db, assetNo));
        {
            TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM asset WHERE asset_no = ?"));
            TB_TRY(st.bindAll(assetNo).run());
            if (db.changes() == 0) return base::Error(kNoSuchAsset);
        }
        TB_TRY(w.commit());
    }
    // The folder itself stays.
    removeImageFiles(s, files);
    removeAttachmentFiles(s, attached);
    return {};
}

}  // namespace core
