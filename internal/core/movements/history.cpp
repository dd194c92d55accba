#include "core/movements/history.h"

#include <algorithm>

#include "base/text.h"
#include "core/store/columns.h"
#include "core/movements/disposals.h"
#include "core/movements/issues.h"
#include "core/movements/maintenance.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

// `target` names `no` alone or followed by a space and more.
bool namesNumber(const std::string& target, const std::string& no) {
    return target == no || target.compare(0, no.size() + 1, no + " ") == 0;
}

struct LogHit {
    std::int64_t id = 0;
    std::string time, user, action, target;
};

// Log rows whose target is `doc` or begins with `doc` and a space, oldest first, written no
// earlier than `since`. The range on target walks idx_log_target; LIKE would not (it ignores
// letter case).
class LogFinder {
public:
    explicit LogFinder(Stmt st, std::string since) : st_(std::move(st)), since_(std::move(since)) {}

    base::Result<std::vector<LogHit>> of(const std::string& doc) {
        st_.reset();
        st_.bindAll(doc, doc + "!", since_);
        std::vector<LogHit> out;
        TB_TRY(st_.eachRow([&](const Stmt& r) {
            std::string target = r.colText(4);
            if (!namesNumber(target, doc)) return;
            out.push_back({r.colInt(0), r.colText(1), r.colText(2), r.colText(3), std::move(target)});
        }));
        return out;
    }

private:
    Stmt st_;
    std::string since_;
};

// The last hit with one of the actions, or null.
const LogHit* lastOf(const std::vector<LogHit>& hits, std::initializer_list<const char*> actions) {
    const LogHit* found = nullptr;
    for (const auto& h : hits)
        for (const char* a : actions)
            if (h.action == a) found = &h;
    return found;
}

const LogHit* firstOf(const std::vector<LogHit>& hits, const char* action) {
    for (const auto& h : hits)
        if (h.action == action) return &h;
    return nullptr;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// Two decimals with thousands separators, as the pages show money.
std::string amountText(double v) {
    std::string digits = base::format("%.2f", v < 0 ? -v : v);
    std::string out;
    const std::size_t whole = digits.size() - 3;
    for (std::size_t k = 0; k < whole; ++k) {
        if (k > 0 && (whole - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return (v < 0 ? "-" : "") + out + digits.substr(whole);
}

// Numbers of other assets, present or deleted, that are `assetNo` followed by a space and
// more: a log target "A 1 打印机" belongs to asset "A 1", not to asset "A" named "1 打印机".
base::Result<std::vector<std::string>> longerNumbers(Db& db, const std::string& assetNo) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(
        "SELECT asset_no FROM asset WHERE asset_no >= ?1 AND asset_no < ?2 "
        "UNION SELECT target FROM oper_log WHERE action = '删除资产' AND target >= ?1 AND target < ?2"));
    st.bindAll(assetNo + " ", assetNo + "!");
    return collect(st, [](const Stmt& r) { return r.colText(0); });
}

// An event with what orders it: the time text, then the log row id (events of one second).
struct Dated {
    AssetEvent e;
    std::string key;
    std::int64_t logId = 0;
};

void add(std::vector<Dated>& out, AssetEvent e, const LogHit* log, const std::string& fallback) {
    Dated d;
    d.e = std::move(e);
    if (log) {
        d.e.time = log->time;
        d.e.operatorName = log->user;
        d.logId = log->id;
    } else {
        d.e.time = fallback;
    }
    d.key = d.e.time;
    out.push_back(std::move(d));
}

// An end without its log row is dated by its day alone; it still follows its start, the
// event added just before it.
void followStart(std::vector<Dated>& out) {
    out.back().key = std::max(out.back().key, out[out.size() - 2].key);
}

// The rows of one of the asset's tables from its creation on: `rest` (from " FROM") binds
// the asset number, then the creation time (ownRows gives it for a table of the asset's own).
template <class Cols>
auto assetRows(Db& db, const Cols& cols, const std::string& rest, const std::string& assetNo, const std::string& since)
    -> base::Result<std::vector<decltype(cols.read(std::declval<const Stmt&>()))>> {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(cols.select(rest)));
    st.bindAll(assetNo, since);
    return collect(st, cols);
}

// `from` and the asset's rows of the table `alias` names in it, in the order written.
std::string ownRows(const char* from, const std::string& alias) {
    return from + (" WHERE " + alias + ".asset_no = ? AND " + alias + ".created_at >= ? ORDER BY " + alias + ".id");
}

// One line of a stocktake with the sheet's header.
struct Count {
    std::string no, name, takeDate, status, createdAt, diffType, diffNote;
    std::int64_t book = 0, real = 0;
};
constexpr auto kCountColumns = columns<Count>(
    "t.take_no, t.name, t.take_date, t.status, t.created_at, i.diff_type, i.diff_note, i.book_qty, i.real_qty",
    [](Count& c) {
        return std::tie(c.no, c.name, c.takeDate, c.status, c.createdAt, c.diffType, c.diffNote, c.book, c.real);
    });

// A file kept with the asset.
struct File {
    std::string name, createdAt;
};
constexpr auto kFileColumns = columns<File>("file_name, created_at", [](File& f) {
    return std::tie(f.name, f.createdAt);
});

}  // namespace

base::Result<std::vector<AssetEvent>> GetAssetHistory(Store& s, const std::string& assetNo) {
    auto g = s.Read();
    Db& db = s.Database();
    TB_ASSIGN_OR_RETURN(Asset a, findAsset(s, assetNo));
    TB_ASSIGN_OR_RETURN(auto logSt,
                        db.prepare("SELECT id, log_time, user_name, action, target FROM oper_log "
                                   "WHERE target >= ? AND target < ? AND log_time >= ? ORDER BY id"));
    LogFinder logs(std::move(logSt), a.createdAt);
    std::vector<Dated> out;

    // The ledger's own rows: the creation and every edit.
    TB_ASSIGN_OR_RETURN(auto own, logs.of(assetNo));
    TB_ASSIGN_OR_RETURN(const auto longer, longerNumbers(db, assetNo));
    std::erase_if(own, [&](const LogHit& h) {
        return std::any_of(longer.begin(), longer.end(),
                           [&](const std::string& no) { return namesNumber(h.target, no); });
    });
    add(out, {"", "register", "登记入账", "采购日期：" + a.purchaseDate, "", ""},
        firstOf(own, "新增资产"), a.createdAt);
    // Dated by the row itself (the log row follows it); nothing of the asset comes before.
    out.back().e.time = out.back().key = a.createdAt;
    for (const auto& h : own) {
        if (h.action != "修改资产") continue;
        std::string name = h.target.size() > assetNo.size() ? h.target.substr(assetNo.size() + 1) : "";
        add(out, {"", "edit", "修改资产", "资产名称：" + name, "", ""}, &h, h.time);
    }

    TB_ASSIGN_OR_RETURN(const auto issues, assetRows(db, kIssueColumns, ownRows(kIssueFrom, "r"), assetNo, a.createdAt));
    for (const auto& i : issues) {
        TB_ASSIGN_OR_RETURN(auto hits, logs.of(i.issueNo));
        add(out, {"", "issue", "领用", "领用人：" + i.userName + "（" + i.dept + "），领用日期：" + i.issueDate, i.issueNo, ""},
            firstOf(hits, "领用登记"), i.createdAt);
        if (i.status != kIssueReturned) continue;
        add(out, {"", "return", "归还", "归还日期：" + i.returnDate + "，资产现状：" + i.condition, i.issueNo, ""},
            firstOf(hits, "归还登记"), i.returnDate);
        followStart(out);
    }

    TB_ASSIGN_OR_RETURN(const auto moves,
                        assetRows(db, kDisposalColumns, ownRows(kDisposalFrom, "d"), assetNo, a.createdAt));
    for (const auto& m : moves) {
        TB_ASSIGN_OR_RETURN(auto hits, logs.of(m.disposalNo));
        if (m.type == kDisposalTransfer) {
            add(out, {"", "transfer", "调拨",
                      "使用部门：" + m.fromDept + " → " + m.toDept + "，责任人：" + m.fromOwner +
                          " → " + m.toOwner + "，存放地点：" + orDash(m.fromLocation) + " → " +
                          orDash(m.toLocation) + "，处置日期：" + m.disposalDate,
                      m.disposalNo, ""},
                firstOf(hits, "调拨登记"), m.createdAt);
        } else {
            add(out, {"", "scrap", "报废",
                      "报废原因：" + m.reason + "，审批人：" + m.approver + "，处置日期：" + m.disposalDate,
                      m.disposalNo, ""},
                firstOf(hits, "报废登记"), m.createdAt);
        }
    }

    TB_ASSIGN_OR_RETURN(const auto counts,
                        assetRows(db, kCountColumns,
                                  " FROM stocktake_item i JOIN stocktake t ON t.take_no = i.take_no "
                                  "WHERE i.asset_no = ? AND t.created_at >= ? ORDER BY i.id",
                                  assetNo, a.createdAt));
    for (const auto& c : counts) {
        TB_ASSIGN_OR_RETURN(auto hits, logs.of(c.no));
        // The line's result is what the last save (or the completion) left.
        const LogHit* by = c.status == kTakeDone ? lastOf(hits, {"完成盘点"}) : nullptr;
        if (!by) by = lastOf(hits, {"保存盘点单"});
        if (!by) by = firstOf(hits, "新建盘点单");
        std::string detail = c.name + "（盘点日期：" + c.takeDate + "）：" + c.diffType +
                             base::format("，账面 %lld / 实盘 %lld", static_cast<long long>(c.book),
                                          static_cast<long long>(c.real));
        if (!c.diffNote.empty()) detail += "，" + c.diffNote;
        if (c.status != kTakeDone) detail += "（" + c.status + "）";
        add(out, {"", "stocktake", "盘点", detail, c.no, ""}, by, c.createdAt);
    }

    TB_ASSIGN_OR_RETURN(const auto repairs,
                        assetRows(db, kMaintenanceColumns, ownRows(kMaintenanceFrom, "m"), assetNo, a.createdAt));
    for (const auto& m : repairs) {
        TB_ASSIGN_OR_RETURN(auto hits, logs.of(m.maintNo));
        add(out, {"", "repair", "送修",
                  "送修日期：" + m.startDate + "，维修单位：" + orDash(m.vendor) + "，故障描述：" + m.description,
                  m.maintNo, ""},
            firstOf(hits, "维修登记"), m.createdAt);
        if (m.status != kMaintDone) continue;
        add(out, {"", "repaired", "完成维修",
                  "完成日期：" + m.endDate + "，维修结果：" + m.result + "，维修费用：" + amountText(m.cost) + " 元",
                  m.maintNo, ""},
            firstOf(hits, "维修完成"), m.endDate);
        followStart(out);
    }

    // Files kept with the asset: the rows still there, each dated by its upload's log row
    // when the log holds it; uploads of files deleted since and the deletions only the log tells.
    auto fileOf = [&](const LogHit& h) { return h.target.substr(std::min(h.target.size(), assetNo.size() + 1)); };
    std::vector<const LogHit*> uploads;
    for (const auto& h : own)
        if (h.action == "上传附件") uploads.push_back(&h);
    {
        TB_ASSIGN_OR_RETURN(const auto files,
                            assetRows(db, kFileColumns,
                                      " FROM asset_attachment WHERE asset_no = ? AND created_at >= ? ORDER BY id",
                                      assetNo, a.createdAt));
        for (const auto& file : files) {
            const std::string &name = file.name, &createdAt = file.createdAt;
            // The log row follows its row's commit, in the same second or later.
            auto at = std::find_if(uploads.begin(), uploads.end(), [&](const LogHit* h) {
                return h && fileOf(*h) == name && h->time >= createdAt;
            });
            const LogHit* log = at == uploads.end() ? nullptr : *at;
            if (log) *at = nullptr;
            add(out, {"", "attach", "上传附件", "文件名：" + name, "", ""}, log, createdAt);
        }
    }
    for (const LogHit* h : uploads)
        if (h) add(out, {"", "attach", "上传附件", "文件名：" + fileOf(*h), "", ""}, h, h->time);
    for (const auto& h : own)
        if (h.action == "删除附件") add(out, {"", "detach", "删除附件", "文件名：" + fileOf(h), "", ""}, &h, h.time);

    // Purchase papers: every save the log tells; the last one's values are what the row holds.
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(
            "SELECT supplier, invoice_no, warranty_until, updated_at FROM asset_extra "
            "WHERE asset_no = ? AND updated_at >= ?"));
        st.bindAll(assetNo, a.createdAt);
        TB_ASSIGN_OR_RETURN(bool stored, st.step());
        const LogHit* last = lastOf(own, {"修改采购信息"});
        for (const auto& h : own) {
            if (h.action != "修改采购信息" || h.target != assetNo || &h == last) continue;
            add(out, {"", "purchase", "修改采购信息", "", "", ""}, &h, h.time);
        }
        if (stored) {
            add(out, {"", "purchase", "修改采购信息",
                      "供应商：" + orDash(st.colText(0)) + "，发票号：" + orDash(st.colText(1)) +
                          "，保修截止：" + orDash(st.colText(2)),
                      "", ""},
                last && last->target == assetNo ? last : nullptr, st.colText(3));
        } else if (last && last->target == assetNo) {
            add(out, {"", "purchase", "修改采购信息", "", "", ""}, last, last->time);
        }
    }

    std::stable_sort(out.begin(), out.end(), [](const Dated& x, const Dated& y) {
        if (x.key != y.key) return x.key < y.key;
        return x.logId < y.logId;
    });
    std::vector<AssetEvent> events;
    events.reserve(out.size());
    for (auto& d : out) events.push_back(std::move(d.e));
    return events;
}

}  // namespace core
