/*
 * Decides row by row what an import would write. In update mode a row naming a stored asset is
 * merged over it, validated and compared field by field; any other row takes the new-asset path of
 * validation, number check and numbering. The loop shares the set of numbers already used, the
 * sequence counter and both dictionaries, so a row's outcome can depend on the rows before it. A
 * refused row stays in the plan with its reason, while a failing statement ends the whole plan
 * with that error.
 */
#include "core/imports/import_plan.h"

#include <charconv>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "core/store/db.h"
#include "core/system/dicts.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

std::string moneyText(double v) { return base::format("%.2f", v); }

// The shortest text that reads back as the same double (5, 0.5, 12.25).
std::string numberText(double v) {
    // 64 characters hold the shortest form of any double, so the conversion cannot run out of
    // room. to_chars writes no terminator, hence the length taken from r.ptr.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The stored asset as an input: the starting point an update's cells are laid over.
AssetInput asInput(const Asset& a) {
    AssetInput in;
    in.assetNo = a.assetNo;
    in.name = a.name;
    in.category = a.category;
    in.model = a.model;
    in.brand = a.brand;
    in.dept = a.dept;
    in.owner = a.owner;
    in.location = a.location;
    in.purchaseDate = a.purchaseDate;
    in.price = a.price;
    in.status = a.status;
    in.lifeYears = a.lifeYears;
    in.residualRate = a.residualRate;
    in.remark = a.remark;
    return in;
}

// The row's non-empty cells over the stored asset; the number stays the stored one.
AssetInput merged(const Asset& stored, AssetInput& row, const FilledFields& f) {
    // Strings are moved out of the row, so after this call its text fields must not be read again.
    // The worksheet row number has to be carried over separately, as a stored asset has none.
    AssetInput m = asInput(stored);
    if (f[kFieldName]) m.name = std::move(row.name);
    if (f[kFieldCategory]) m.category = std::move(row.category);
    if (f[kFieldModel]) m.model = std::move(row.model);
    if (f[kFieldBrand]) m.brand = std::move(row.brand);
    if (f[kFieldDept]) m.dept = std::move(row.dept);
    if (f[kFieldOwner]) m.owner = std::move(row.owner);
    if (f[kFieldLocation]) m.location = std::move(row.location);
    if (f[kFieldPurchaseDate]) m.purchaseDate = std::move(row.purchaseDate);
    if (f[kFieldPrice]) m.price = row.price;
    if (f[kFieldStatus]) m.status = std::move(row.status);
    if (f[kFieldLifeYears]) m.lifeYears = row.lifeYears;
    if (f[kFieldResidualRate]) m.residualRate = row.residualRate;
    if (f[kFieldRemark]) m.remark = std::move(row.remark);
    m.row = row.row;
    return m;
}

// The fields an update would change, titled as the ledger's columns; prices as stored (to
// the cent).
std::vector<ImportChange> changesOf(const Asset& a, const AssetInput& m) {
    std::vector<ImportChange> out;
    auto text = [&out](const char* field, const std::string& from, const std::string& to) {
        if (from != to) out.push_back({field, from, to});
    };
    text("资产名称", a.name, m.name);
    text("资产分类", a.category, m.category);
    text("规格型号", a.model, m.model);
    text("品牌", a.brand, m.brand);
    text("使用部门", a.dept, m.dept);
    text("责任人", a.owner, m.owner);
    text("存放地点", a.location, m.location);
    text("采购日期", a.purchaseDate, m.purchaseDate);
    // Rounding comes before the comparison: a cell of 12.504 over a stored 12.50 is no change. The
    // residual rate below is compared exactly as read.
    const double price = base::round2(m.price);
    if (price != a.price) out.push_back({"采购金额", moneyText(a.price), moneyText(price)});
    text("资产状态", a.status, m.status);
    if (m.lifeYears != a.lifeYears)
        out.push_back({"折旧年限", std::to_string(a.lifeYears), std::to_string(m.lifeYears)});
    if (m.residualRate != a.residualRate)
        out.push_back({"残值率(%)", numberText(a.residualRate), numberText(m.residualRate)});
    text("备注", a.remark, m.remark);
    return out;
}

}  // namespace

const char* importActionText(ImportAction a) {
    switch (a) {
    case ImportAction::Create: return "新增";
    case ImportAction::Update: return "更新";
    case ImportAction::Unchanged: return "无变化";
    // Error leaves the switch and shares the final return, so a value outside the enum also gets a
    // text.
    case ImportAction::Error: break;
    }
    return "错误";
}

base::Result<ImportPlan> planImport(Store& s, std::vector<AssetInput> inputs,
                                    const std::vector<FilledFields>& filled, ImportMode mode) {
    ImportPlan plan;
    plan.rows.reserve(inputs.size());
    auto categories = loadDict(s, kCategoryKind);
    auto departments = loadDict(s, kDepartmentKind);

    // Stored numbers are looked up one at a time in the primary key with one statement,
    // rather than read whole: an import touches a few thousand numbers of a ledger that may
    // hold a million. `taken` holds the numbers given to earlier rows of this import.
    std::unordered_set<std::string> taken;
    TB_ASSIGN_OR_RETURN(auto exists, s.Database().prepare("SELECT 1 FROM asset WHERE asset_no = ?"));
    // The first reset makes the one prepared statement ready for new bindings; the second ends the
    // read as soon as the answer is known.
    auto isTaken = [&](const std::string& no) -> base::Result<bool> {
        if (taken.count(no)) return true;
        exists.reset();
        TB_ASSIGN_OR_RETURN(bool found, exists.bindAll(no).step());
        exists.reset();
        return found;
    };
    // Prepared in update mode only. storedAsset dereferences it without asking, so it may be
    // called in that mode alone.
    std::optional<Stmt> fetch;
    if (mode == ImportMode::Update) {
        TB_ASSIGN_OR_RETURN(Stmt st, s.Database().prepare(kAssetColumns.select(" FROM asset WHERE asset_no = ?")));
        fetch.emplace(std::move(st));
    }
    auto storedAsset = [&](const std::string& no) -> base::Result<std::optional<Asset>> {
        fetch->reset();
        TB_ASSIGN_OR_RETURN(bool found, fetch->bindAll(no).step());
        std::optional<Asset> a;
        if (found) a = kAssetColumns.read(*fetch);
        fetch->reset();
        return a;
    };
    const int year = currentYear();
    // Asked for once and then advanced locally: the plan stores nothing, so asking again would
    // give the same number.
    TB_ASSIGN_OR_RETURN(std::int64_t counter, nextAssetSeq(s, year));

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        AssetInput& in = inputs[i];
        PlannedRow p;
        auto refuse = [&](std::string reason) {
            p.action = ImportAction::Error;
            p.reason = std::move(reason);
        };
        std::string no = base::trim(in.assetNo);
        std::optional<Asset> stored;
        // A number already used by an earlier row is not merged a second time. The row falls
        // through to the new-asset path, where isTaken refuses it as a duplicate unless the price
        // or validation check refuses it first.
        if (mode == ImportMode::Update && !no.empty() && !taken.count(no)) {
            TB_ASSIGN_OR_RETURN(stored, storedAsset(no));
        }
        if (stored) {
            // A row without flags counts as completely filled, so its empty cells overwrite the
            // stored values.
            const FilledFields f = i < filled.size() ? filled[i] : FilledFields().set();
            AssetInput m = merged(*stored, in, f);
            // The stored status decides, not the merged one; otherwise a row could bring a
            // scrapped asset back by giving another status.
            if (stored->status == kAssetScrapped) {
                refuse(kScrappedImport);
                p.in = std::move(m);
            } else if (auto v = validateAsset(m, categories, departments); !v) {
                refuse(v.error().text());
                p.in = std::move(m);
            } else {
                p.changes = changesOf(*stored, m);
                p.action = p.changes.empty() ? ImportAction::Unchanged : ImportAction::Update;
                if (!p.changes.empty()) ++plan.updates;
                p.in = std::move(m);
            }
            // The number is recorded even when the update was refused or changes nothing, so each
            // stored asset is merged with at most one row of the import.
            taken.insert(no);
            plan.rows.push_back(std::move(p));
            continue;
        }
        const bool priced = mode == ImportMode::Create || i >= filled.size() || filled[i][kFieldPrice];
        if (!priced) {
            // An update row may leave the price empty; a new asset needs one.
            refuse(kImportPriceFormat);
        } else if (auto v = validateAsset(in, categories, departments); !v) {
            refuse(v.error().text());
        } else if (!in.assetNo.empty()) {
            TB_ASSIGN_OR_RETURN(bool t, isTaken(in.assetNo));
            if (t) refuse("资产编号已存在");
        } else {
            // Skips numbers that are stored or used by earlier rows. With the counter at 7 and
            // number 7 typed in an earlier row, this row gets 8; if the typed row comes later,
            // this row takes 7 and the typed one is refused. Rows refused by the checks above use
            // up no number.
            for (;;) {
                in.assetNo = formatAssetNo(year, counter++);
                TB_ASSIGN_OR_RETURN(bool t, isTaken(in.assetNo));
                if (!t) break;
            }
        }
        // An empty reason is what marks a row as accepted, so every refusal must carry a text. A
        // refused new row does not reserve its number, and a later row may still use it.
        if (p.reason.empty()) {
            p.action = ImportAction::Create;
            taken.insert(in.assetNo);
            ++plan.creates;
        }
        p.in = std::move(in);
        plan.rows.push_back(std::move(p));
    }
    return plan;
}

}  // namespace core
