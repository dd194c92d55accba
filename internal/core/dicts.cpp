/*
 * Keeps the two name lists, categories and departments, that assets refer to by name rather than
 * by id. Each function first turns the kind into a table and an asset column through kindColumns,
 * then builds its SQL from them. Because assets store the name itself, a rename is carried over to
 * them and a name in use cannot be deleted. Disabled entries still appear in Options but are left
 * out of loadDict.
 */
#include "core/dicts.h"

#include "core/store.h"
#include "base/text.h"

namespace core {
namespace {

// The table and the asset column of a kind; the kind itself is the table name.
bool kindColumns(const std::string& kind, std::string& table, std::string& assetColumn) {
    // SQL parameters cannot stand for table or column names, so these are joined into the
    // statement text. They come only from the literals here; another kind gives false and leaves
    // both outputs untouched.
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
    auto g = s.read();
    auto st = s.db().prepare("SELECT id, name, sort, enabled FROM " + table +
                             " ORDER BY sort ASC, id ASC");
    if (!st) return st.error();
    std::vector<OptionItem> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        // An entry counts as enabled only when the column holds exactly 1.
        out.push_back({st->colInt(0), st->colText(1), static_cast<int>(st->colInt(2)),
                       st->colInt(3) == 1});
    }
    return out;
}

// Id 0 adds an entry; another id changes the name and enabled flag of that entry and leaves its
// sort position alone.
base::Status SaveOption(Store& s, const std::string& kind, const OptionInput& in) {
    std::string table, col;
    if (!kindColumns(kind, table, col)) return kBadKind;
    std::string name = base::trim(in.name);
    if (name.empty()) return base::Error("名称不能为空");
    // Counts code points, not bytes, so 30 Chinese characters pass although they take 90 bytes in
    // UTF-8.
    if (base::codePointLength(name) > 30) return base::Error("名称不能超过 30 个字符");
    const base::Error duplicate("同名记录已存在");

    auto g = s.read();
    Db& db = s.db();
    if (in.id == 0) {
        // A new entry goes to the end: with sorts 1, 2 and 5 it gets 6, and in an empty table 1.
        auto next = db.queryInt("SELECT COALESCE(MAX(sort), 0) + 1 FROM " + table);
        if (!next) return next.error();
        auto st = db.prepare("INSERT INTO " + table + " (name, sort, enabled) VALUES (?, ?, ?)");
        if (!st) return st.error();
        st->bindAll(name, *next, static_cast<std::int64_t>(in.enabled ? 1 : 0));
        if (!st->run()) return duplicate;
        return {};
    }

    std::string oldName;
    {
        // The old name must be read before the update overwrites it, as it is the key for finding
        // the assets to rename.
        auto st = db.prepare("SELECT name FROM " + table + " WHERE id = ?");
        if (!st) return st.error();
        st->bindAll(in.id);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return base::Error("记录不存在");
        oldName = st->colText(0);
    }
    {
        auto st = db.prepare("UPDATE " + table + " SET name = ?, enabled = ? WHERE id = ?");
        if (!st) return st.error();
        st->bindAll(name, static_cast<std::int64_t>(in.enabled ? 1 : 0), in.id);
        if (!st->run()) return duplicate;
    }
    // Moves assets from the old name to the new one; toggling only the enabled flag skips this.
    if (name != oldName) {
        auto st = db.prepare("UPDATE asset SET " + col + " = ? WHERE " + col + " = ?");
        if (!st) return st.error();
        st->bindAll(name, oldName);
        TB_TRY(st->run());
    }
    return {};
}

base::Status DeleteOption(Store& s, const std::string& kind, std::int64_t id) {
    std::string table, col;
    if (!kindColumns(kind, table, col)) return kBadKind;
    auto g = s.read();
    Db& db = s.db();
    std::string name;
    {
        // Gives the name needed for the usage check, and reports an unknown id, for which DELETE
        // would simply succeed with no rows.
        auto st = db.prepare("SELECT name FROM " + table + " WHERE id = ?");
        if (!st) return st.error();
        st->bindAll(id);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return base::Error("记录不存在");
        name = st->colText(0);
    }
    {
        // Refuses while an asset still holds the name, since deleting it would leave that asset
        // naming a missing entry.
        auto st = db.prepare("SELECT COUNT(*) FROM asset WHERE " + col + " = ?");
        if (!st) return st.error();
        st->bindAll(name);
        auto r = st->step();
        if (!r) return r.error();
        if (*r && st->colInt(0) > 0) return base::Error("该名称已被资产使用，不能删除，可改为停用");
    }
    auto st = db.prepare("DELETE FROM " + table + " WHERE id = ?");
    if (!st) return st.error();
    st->bindAll(id);
    return st->run();
}

// The names of enabled entries, for membership tests. Errors are not reported: an unknown kind or
// a failed prepare gives an empty set.
std::unordered_set<std::string> loadDict(Store& s, const std::string& kind) {
    std::string table, col;
    std::unordered_set<std::string> out;
    if (!kindColumns(kind, table, col)) return out;
    auto g = s.read();
    auto st = s.db().prepare("SELECT name FROM " + table + " WHERE enabled = 1");
    if (!st) return out;
    for (;;) {
        auto r = st->step();
        // A failed step ends the loop like the last row does, leaving the names read so far.
        if (!r || !*r) break;
        out.insert(st->colText(0));
    }
    return out;
}

}  // namespace core
