#include "core/import.h"

#include <unordered_set>

#include "core/db.h"
#include "core/dicts.h"
#include "core/store.h"
#include "base/text.h"
#include "core/timeutil.h"

namespace core {

base::Result<ImportResult> ImportAssets(Store& s, std::vector<AssetInput> inputs) {
    ImportResult out;
    out.total = static_cast<int>(inputs.size());

    // One transaction for the whole import, begun before the first read: numbers chosen here
    // cannot be taken by another save, of this process or another, before they are stored.
    auto w = s.write();
    TB_TRY(w.begun());
    auto categories = loadDict(s, kCategoryKind);
    auto departments = loadDict(s, kDepartmentKind);

    // Stored numbers are looked up one at a time in the primary key with one statement,
    // rather than read whole: an import touches a few thousand numbers of a ledger that may
    // hold a million. `taken` holds the numbers given to earlier rows of this import.
    std::unordered_set<std::string> taken;
    TB_ASSIGN_OR_RETURN(auto stored, s.db().prepare("SELECT 1 FROM asset WHERE asset_no = ?"));
    auto isTaken = [&](const std::string& no) -> base::Result<bool> {
        if (taken.count(no)) return true;
        stored.reset();
        TB_ASSIGN_OR_RETURN(bool found, stored.bindAll(no).step());
        stored.reset();
        return found;
    };
    const int year = currentYear();
    TB_ASSIGN_OR_RETURN(std::int64_t counter, nextAssetSeq(s, year));

    std::vector<AssetInput> accepted;
    accepted.reserve(inputs.size());
    for (AssetInput& in : inputs) {
        if (auto v = validateAsset(in, categories, departments); !v) {
            out.errors.push_back({in.row, v.error().text()});
            continue;
        }
        if (!in.assetNo.empty()) {
            TB_ASSIGN_OR_RETURN(bool t, isTaken(in.assetNo));
            if (t) {
                out.errors.push_back({in.row, "资产编号已存在"});
                continue;
            }
        } else {
            for (;;) {
                in.assetNo = formatAssetNo(year, counter++);
                TB_ASSIGN_OR_RETURN(bool t, isTaken(in.assetNo));
                if (!t) break;
            }
        }
        taken.insert(in.assetNo);
        accepted.push_back(std::move(in));
    }
    if (accepted.empty()) return out;

    Db& db = s.db();
    const std::string now = nowText();
    auto st = db.prepare(std::string("INSERT INTO asset (") + kAssetColumns +
                         ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!st) return base::wrap("导入保存失败", st.error());
    for (const AssetInput& in : accepted) {
        st->reset();
        st->bindAll(in.assetNo, in.name, in.category, in.model, in.brand, in.dept, in.owner,
                    in.location, in.purchaseDate, base::round2(in.price), in.status, in.lifeYears,
                    in.residualRate, in.remark, now, now);
        if (auto r = st->run(); !r) return base::wrap("导入保存失败", r.error());
    }
    TB_TRY(w.commit());
    out.success = static_cast<int>(accepted.size());
    return out;
}

std::string ImportFileName(const std::string& path) {
    std::string t = base::trim(path);
    if (t.empty()) return t;
    std::string last, piece;
    for (char c : t) {
        if (c == '\\' || c == '/') {
            if (!piece.empty()) last = piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) last = piece;
    return last.empty() ? t : last;
}

}  // namespace core
