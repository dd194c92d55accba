#include "core/system/dicts.h"

#include "core/store/db.h"
#include "core/store/store.h"
#include "base/text.h"

namespace core {
namespace {

// The table and the asset column of a kind; the kind itself is the table name.
bool kindColumns(const std::string& kind, std::string& table, std::string& assetColumn) {
    if (kind == kCategoryKind) {
        table = "category";
        assetColumn = "category";
        return true;
    }
    if (kind == kDepartmentKind) {
        table = "department";
        assetColumn = "dept";
        return true;
    }
    return false;
}

const base::Error kBadKind("不支持的字典类型");

}  // namespace

base::Result<std::vector<OptionItem>> Options(Store& s, const std::string& kind) {
    std::string table, col;
    if (!kindColumns(kind, table, col)) return kBadKind;
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT id, name, sort, enabled FROM " + table +
                                                " ORDER BY sort ASC, id ASC"));
    return collect(st, [](const Stmt& row) {
        return OptionItem{row.colInt(0), row.colText(1), static_cast<int>(row.colInt(2)),
                          row.colInt(3) == 1};
    });
}

base::Status SaveOption(Store& s, const std::string& kind, const OptionInput& in) {
    std::string table, col;
    if (!kindColumns(kind, table, col)) return kBadKind;
    std::string name = base::trim(in.name);
    if (name.empty()) return base::Error("名称不能为空");
    if (base::codePointLength(name) > 30) return base::Error("名称不能超过 30 个字符");
    TB_TRY(base::checkShownText(name, "名称"));
    const base::Error duplicate("同名记录已存在");

    // The next sort place, the old name and the renamed assets are read and written in one
    // transaction, so another process cannot save an asset under the old name in between.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    if (in.id == 0) {
        TB_ASSIGN_OR_RETURN(auto next, db.queryInt("SELECT COALESCE(MAX(sort), 0) + 1 FROM " + table));
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("INSERT INTO " + table + " (name, sort, enabled) VALUES (?, ?, ?)"));
        if (!st.bindAll(name, next, static_cast<std::int64_t>(in.enabled ? 1 : 0)).run()) return duplicate;
        return w.commit();
    }

    std::string oldName;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT name FROM " + table + " WHERE id = ?"));
        TB_ASSIGN_OR_RETURN(bool found, st.bindAll(in.id).step());
        if (!found) return base::Error("记录不存在");
        oldName = st.colText(0);
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("UPDATE " + table + " SET name = ?, enabled = ? WHERE id = ?"));
        if (!st.bindAll(name, static_cast<std::int64_t>(in.enabled ? 1 : 0), in.id).run()) return duplicate;
    }
    if (name != oldName) {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("UPDATE asset SET " + col + " = ? WHERE " + col + " = ?"));
        TB_TRY(st.bindAll(name, oldName).run());
    }
    return w.commit();
}

base::Status DeleteOption(Store& s, const std::string& kind, std::int64_t id) {
    std::string table, col;
    if (!kindColumns(kind, table, col)) return kBadKind;
    // "In use" is decided inside the transaction: no process can save an asset under the name
    // between the check and the delete.
    auto w = s.Write();
    TB_TRY(w.begun());
    Db& db = s.Database();
    std::string name;
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT name FROM " + table + " WHERE id = ?"));
        TB_ASSIGN_OR_RETURN(bool found, st.bindAll(id).step());
        if (!found) return base::Error("记录不存在");
        name = st.colText(0);
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT COUNT(*) FROM asset WHERE " + col + " = ?"));
        TB_ASSIGN_OR_RETURN(bool found, st.bindAll(name).step());
        if (found && st.colInt(0) > 0) return base::Error("该名称已被资产使用，不能删除，可改为停用");
    }
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("DELETE FROM " + table + " WHERE id = ?"));
    TB_TRY(st.bindAll(id).run());
    return w.commit();
}

std::unordered_set<std::string> loadDict(Store& s, const std::string& kind) {
    std::string table, col;
    std::unordered_set<std::string> out;
    if (!kindColumns(kind, table, col)) return out;
    auto g = s.Read();
    auto st = s.Database().prepare("SELECT name FROM " + table + " WHERE enabled = 1");
    if (!st) return out;
    // A failed step ends the set where it stopped.
    (void)st->eachRow([&](const Stmt& row) { out.insert(row.colText(0)); });
    return out;
}

}  // namespace core
