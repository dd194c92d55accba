#include "core/movements/issues.h"

#include <optional>
#include <set>

#include "base/text.h"
#include "core/ledger/asset_codes.h"
#include "core/store/db.h"
#include "core/store/document_no.h"
#include "core/movements/maintenance.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

base::Result<std::optional<IssueRecord>> findIssue(Db& db, std::int64_t id) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(kIssueColumns.select(std::string(kIssueFrom) + " WHERE r.id = ?")));
    st.bindAll(id);
    TB_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) return std::optional<IssueRecord>();
    return std::optional<IssueRecord>(kIssueColumns.read(st));
}

}  // namespace

base::Result<std::string> nextIssueNo(Store& s) { return nextDocumentNo(s, "issue_record", "issue_no", "LY"); }

base::Result<IssueListResult> ListIssues(Store& s, const IssueFilter& f) {
    Where w;
    w.contains({"r.issue_no", "r.asset_no", "a.name"}, f.keyword);
    w.contains({"r.user_name"}, f.userName);
    if (!f.dept.empty()) w.add("r.dept = ?", f.dept);
    if (!f.status.empty()) w.add("r.status = ?", f.status);
    if (!f.dateFrom.empty()) w.add("r.issue_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("r.issue_date <= ?", f.dateTo);
    const Page page = pageOf(f.page, f.pageSize);

    auto g = s.Read();
    IssueListResult out;
    {
        TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(std::string("SELECT COUNT(*)") + kIssueFrom + w.sql));
        st.bindList(w.params);
        TB_ASSIGN_OR_RETURN(bool row, st.step());
        out.total = row ? st.colInt(0) : 0;
    }
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kIssueColumns.select(kIssueFrom + w.sql +
                                                                     " ORDER BY r.issue_date DESC, r.id DESC LIMIT ? OFFSET ?")));
    page.bind(st.bindList(w.params), static_cast<int>(w.params.size()) + 1);
    TB_ASSIGN_OR_RETURN(out.items, collect(st, kIssueColumns));
    return out;
}

base::Result<std::vector<Asset>> AvailableAssets(Store& s, const std::string& keyword) {
    Where w;
    w.add("status = ?", kAssetInUse);
    w.add("NOT EXISTS (SELECT 1 FROM issue_record i WHERE i.asset_no = asset.asset_no AND i.status = ?)",
          kIssueOpen);
    w.contains({"asset_no", "name"}, keyword);
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kAssetColumns.select(" FROM asset" + w.sql + " ORDER BY asset_no ASC")));
    return collect(st.bindList(w.params), kAssetColumns);
}

base::Result<std::vector<IssueRecord>> IssuedAssets(Store& s) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kIssueColumns.select(
                                     std::string(kIssueFrom) + " WHERE r.status = ? ORDER BY r.issue_date DESC, r.id DESC")));
    return collect(st.bindAll(kIssueOpen), kIssueColumns);
}

namespace {

// CreateIssue's checks of everything but the asset, on the trimmed record.
base::Status checkIssueFields(const IssueRecord& rec) {
    if (rec.userName.empty()) return base::Error("请填写领用人");
    if (rec.dept.empty()) return base::Error("请选择领用部门");
    if (!validDate(rec.issueDate)) return base::Error("请选择正确的领用时间");
    return base::checkShownText(rec.userName, "领用人");
}

IssueRecord trimmedIssue(const std::string& assetNo, const std::string& userName,
                         const std::string& dept, const std::string& issueDate,
                         const std::string& remark) {
    IssueRecord rec;
    rec.assetNo = base::trim(assetNo);
    rec.userName = base::trim(userName);
    rec.dept = base::trim(dept);
    rec.issueDate = issueDate;
    rec.remark = base::trim(remark);
    return rec;
}

// The statements of an issue, prepared once for every asset of a call.
struct IssueStmts {
    AssetCodes asset;
    Stmt open, insert;
};

base::Result<IssueStmts> prepareIssue(Db& db) {
    // Whether a repair order of the asset is open, beside its status and name.
    TB_ASSIGN_OR_RETURN(auto asset, AssetCodes::prepare(db, std::string("status, name, EXISTS (SELECT 1 FROM "
                                                                         "maintenance m WHERE m.asset_no = "
                                                                         "asset.asset_no AND m.status = '") +
                                                                kMaintOpen + "')"));
    IssueStmts out{std::move(asset), {}, {}};
    TB_ASSIGN_OR_RETURN(out.open, db.prepare("SELECT issue_no FROM issue_record WHERE asset_no = ? "
                                             "AND status = ? ORDER BY id LIMIT 1"));
    auto insert = db.prepare(
        "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, status, "
        "remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return base::wrap("领用登记失败", insert.error());
    out.insert = std::move(*insert);
    return out;
}

base::Error refusedAsset(const std::string& assetNo, const base::Error& why) {
    return base::wrap("资产 " + assetNo, why);
}

// A batch names each asset once, however its number was typed.
base::Status onceInBatch(std::set<std::string>& batch, const std::string& assetNo) {
    if (!batch.insert(assetNo).second) return base::Error("在本批中重复出现");
    return {};
}

// The asset may be issued (its name goes into rec). The single issue names an asset chosen
// from a list, exactly (batch null); a batch holds scanned codes, so rec takes the matched
// asset's own number, and the assets taken before it in the call. REQUIRES: inside the caller's transaction.
base::Status checkIssuable(IssueStmts& st, IssueRecord& rec, std::set<std::string>* batch) {
    std::string status;
    bool repairing = false;
    auto read = [&](const Stmt& row) {
        rec.assetNo = row.colText(0);
        status = row.colText(1);
        rec.assetName = row.colText(2);
        repairing = row.colInt(3) != 0;
    };
    TB_ASSIGN_OR_RETURN(bool found, batch ? st.asset.find(rec.assetNo, read) : st.asset.exact(rec.assetNo, read));
    if (!found) return base::Error(kNoSuchAsset);
    if (batch) TB_TRY(onceInBatch(*batch, rec.assetNo));
    if (status == kAssetScrapped) return base::Error("报废资产不能领用");
    st.open.reset();
    st.open.bindAll(rec.assetNo, kIssueOpen);
    TB_ASSIGN_OR_RETURN(bool row, st.open.step());
    std::string openNo = row ? st.open.colText(0) : std::string();
    st.open.reset();
    if (row) return base::Error("该资产尚未归还（单号 " + openNo + "），请先办理归还");
    // Repairs are this program's own: an asset at the repairer cannot be handed to anyone.
    if (repairing) return base::Error("该资产正在维修中，不能领用");
    return {};
}

// Inserts rec as an open issue under its number. REQUIRES: inside the caller's transaction.
base::Status insertIssue(Db& db, IssueStmts& st, IssueRecord& rec) {
    rec.status = kIssueOpen;
    rec.createdAt = nowText();
    st.insert.reset();
    st.insert.bindAll(rec.issueNo, rec.assetNo, rec.userName, rec.dept, rec.issueDate, rec.status,
                      rec.remark, rec.createdAt);
    if (auto run = st.insert.run(); !run) return base::wrap("领用登记失败", run.error());
    rec.id = db.lastInsertId();
    return {};
}

// ReturnIssue's checks of the date and the condition; the trimmed condition.
base::Result<std::string> checkReturnFields(const std::string& returnDate, const std::string& condition) {
    if (!validDate(returnDate)) return base::Error("请选择正确的归还时间");
    std::string trimmed = base::trim(condition);
    if (trimmed.empty()) return base::Error("请填写资产现状备注");
    return trimmed;
}

// Closes the issue record `id`. REQUIRES: inside the caller's transaction.
base::Result<IssueRecord> returnIn(Db& db, std::int64_t id, const std::string& returnDate,
                                   const std::string& condition, const std::string& remark) {
    TB_ASSIGN_OR_RETURN(auto found, findIssue(db, id));
    if (!found) return base::Error("领用记录不存在");
    IssueRecord rec = std::move(*found);
    if (rec.status != kIssueOpen) return base::Error("该资产已归还，请勿重复操作");
    if (returnDate < rec.issueDate) return base::Error("归还时间不能早于领用时间");

    if (std::string add = base::trim(remark); !add.empty())
        rec.remark = rec.remark.empty() ? add : rec.remark + "；" + add;
    rec.returnDate = returnDate;
    rec.condition = condition;
    rec.status = kIssueReturned;

    auto st = db.prepare(
        "UPDATE issue_record SET return_date = ?, condition = ?, status = ?, remark = ? "
        "WHERE id = ?");
    if (!st) return base::wrap("归还登记失败", st.error());
    st->bindAll(rec.returnDate, rec.condition, rec.status, rec.remark, rec.id);
    if (auto run = st->run(); !run) return base::wrap("归还登记失败", run.error());
    return rec;
}

// The trimmed asset numbers of a batch; a blank one gives `blank`, a repeated one its message.
base::Result<std::vector<std::string>> batchAssetNos(const std::vector<std::string>& sent,
                                                     const char* blank) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& no : sent) {
        std::string t = base::trim(no);
        if (t.empty()) return base::Error(blank);
        if (auto ok = onceInBatch(seen, t); !ok) return refusedAsset(t, ok.error());
        out.push_back(std::move(t));
    }
    if (out.empty()) return base::Error(blank);
    return out;
}

}  // namespace

base::Result<IssueRecord> CreateIssue(Store& s, const IssueInput& in) {
    IssueRecord rec = trimmedIssue(in.assetNo, in.userName, in.dept, in.issueDate, in.remark);
    if (rec.assetNo.empty()) return base::Error("请选择领用资产");
    TB_TRY(checkIssueFields(rec));

    // The asset check, the open-issue check and the number decide the insert: no other
    // process may scrap the asset, issue it or take the number in between.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    TB_ASSIGN_OR_RETURN(auto st, prepareIssue(db));
    TB_TRY(checkIssuable(st, rec, nullptr));
    TB_ASSIGN_OR_RETURN(rec.issueNo, nextIssueNo(s));
    TB_TRY(insertIssue(db, st, rec));
    TB_TRY(w.commit());
    return rec;
}

base::Result<std::vector<IssueRecord>> CreateIssues(Store& s, const IssuesInput& in) {
    TB_ASSIGN_OR_RETURN(auto assetNos, batchAssetNos(in.assetNos, "请选择领用资产"));
    const IssueRecord shared = trimmedIssue("", in.userName, in.dept, in.issueDate, in.remark);
    TB_TRY(checkIssueFields(shared));

    // One transaction: a refused asset rolls back the records (and numbers) before it.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    TB_ASSIGN_OR_RETURN(auto st, prepareIssue(db));
    std::vector<IssueRecord> out;
    out.reserve(assetNos.size());
    std::set<std::string> batch;
    for (const auto& assetNo : assetNos) {
        IssueRecord rec = shared;
        rec.assetNo = assetNo;
        if (auto ok = checkIssuable(st, rec, &batch); !ok) return refusedAsset(rec.assetNo, ok.error());
        // The number after the previous insert is the next of the sequence: no need to read
        // every number of the year again.
        if (out.empty()) {
            TB_ASSIGN_OR_RETURN(rec.issueNo, nextIssueNo(s));
        } else {
            rec.issueNo = followingDocumentNo(out.back().issueNo);
        }
        if (auto ok = insertIssue(db, st, rec); !ok) return refusedAsset(rec.assetNo, ok.error());
        out.push_back(std::move(rec));
    }
    TB_TRY(w.commit());
    return out;
}

base::Result<IssueRecord> ReturnIssue(Store& s, const ReturnInput& in) {
    TB_ASSIGN_OR_RETURN(std::string condition, checkReturnFields(in.returnDate, in.condition));

    // The record's status and remark decide the update: a second return from another
    // process must see this one's "已归还".
    auto w = s.Write();
    TB_TRY(w.begun());
    TB_ASSIGN_OR_RETURN(auto rec, returnIn(s.Database(), in.recordId, in.returnDate, condition, in.remark));
    TB_TRY(w.commit());
    return rec;
}

base::Result<std::vector<IssueRecord>> ReturnIssues(Store& s, const ReturnsInput& in) {
    TB_ASSIGN_OR_RETURN(std::string condition, checkReturnFields(in.returnDate, in.condition));
    TB_ASSIGN_OR_RETURN(auto assetNos, batchAssetNos(in.assetNos, "请选择需要归还的资产"));

    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    TB_ASSIGN_OR_RETURN(auto codes, AssetCodes::prepare(db));
    TB_ASSIGN_OR_RETURN(auto open, db.prepare(
        "SELECT id FROM issue_record WHERE asset_no = ? AND status = ? ORDER BY id LIMIT 1"));
    std::vector<IssueRecord> out;
    out.reserve(assetNos.size());
    std::set<std::string> batch;
    for (const auto& sent : assetNos) {
        std::string assetNo;
        TB_ASSIGN_OR_RETURN(bool found, codes.find(sent, [&](const Stmt& row) { assetNo = row.colText(0); }));
        if (!found) return refusedAsset(sent, base::Error(kNoSuchAsset));
        if (auto ok = onceInBatch(batch, assetNo); !ok) return refusedAsset(assetNo, ok.error());
        open.reset();
        open.bindAll(assetNo, kIssueOpen);
        TB_ASSIGN_OR_RETURN(bool row, open.step());
        std::int64_t id = row ? open.colInt(0) : 0;
        open.reset();
        if (!row) return refusedAsset(assetNo, base::Error("该资产当前未领用"));
        auto rec = returnIn(db, id, in.returnDate, condition, in.remark);
        if (!rec) return refusedAsset(assetNo, rec.error());
        out.push_back(std::move(*rec));
    }
    TB_TRY(w.commit());
    return out;
}

}  // namespace core
