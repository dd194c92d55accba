#include "core/backup/database_checks.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/text.h"
#include "core/backup/integrity_check.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "core/store/store.h"
#include "platform/paths.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// The tables every database of this program has had from its first version; the later tables
// are made by the store when it opens an older snapshot.
const char* const kRequiredTables[] = {"user",       "asset",          "asset_image", "issue_record",
                                       "stocktake",  "stocktake_item", "disposal",    "depreciation",
                                       "oper_log",   "category",       "department",  "setting"};


// One object of a database's schema, as sqlite_master has it: kind, names and statement
// compared without regard to case (and the statement's spacing), as SQLite reads them.
struct SchemaObject {
    std::string type, name, table, sql, shown;
};

std::string normalSql(const std::string& sql) {
    std::string out;
    for (char c : base::asciiLower(sql)) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        if (!space) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

base::Result<std::map<std::string, SchemaObject>> schemaOf(Db& db) {
    std::map<std::string, SchemaObject> out;
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    TB_TRY(st.eachRow([&](const Stmt& r) {
        SchemaObject o{base::asciiLower(r.colText(0)), base::asciiLower(r.colText(1)), base::asciiLower(r.colText(2)),
                       normalSql(r.colText(3)), r.colText(1)};
        out.emplace(o.name, std::move(o));
    }));
    return out;
}

std::string kindText(const std::string& type) {
    if (type == "table") return "表";
    if (type == "index") return "索引";
    if (type == "view") return "视图";
    if (type == "trigger") return "触发器";
    return "对象";
}

// What differs in the columns of a table whose statement is not this program's.
base::Result<std::string> columnDifference(Db& db, Db& reference, const SchemaObject& t) {
    using Columns = std::vector<std::pair<std::string, std::string>>;  // name, the rest
    auto columns = [&](Db& d) -> base::Result<Columns> {
        Columns out;
        TB_ASSIGN_OR_RETURN(auto st, d.prepare(
            "SELECT name, type, \"notnull\", quote(dflt_value), pk, hidden FROM pragma_table_xinfo(?)"));
        st.bindAll(t.name);
        TB_TRY(st.eachRow([&](const Stmt& r) {
            out.emplace_back(r.colText(0), base::asciiLower(r.colText(1)) + "|" + r.colText(2) + "|" + r.colText(3) +
                                               "|" + r.colText(4) + "|" + r.colText(5));
        }));
        return out;
    };
    TB_ASSIGN_OR_RETURN(Columns got, columns(db));
    TB_ASSIGN_OR_RETURN(Columns want, columns(reference));
    auto find = [](const Columns& cs, const std::string& name) {
        return std::find_if(cs.begin(), cs.end(),
                            [&](const auto& c) { return base::asciiLower(c.first) == base::asciiLower(name); });
    };
    const std::string table = "表 " + shownEntryName(t.shown);
    for (const auto& c : want)
        if (find(got, c.first) == got.end()) return table + " 缺少列 " + c.first;
    for (const auto& c : got) {
        auto w = find(want, c.first);
        if (w == want.end()) return table + " 多出列 " + shownEntryName(c.first);
        if (w->second != c.second) return table + " 的列 " + w->first + " 与本程序不符";
    }
    return table + " 的定义与本程序不符";
}

// The database holds this program's schema and nothing else: each table, index and internal
// object is one this program creates, by the same statement; what an older version had not
// yet made is made by the store when it opens the database. No trigger, view or other table.
base::Status checkSchema(Db& db) {
    TB_ASSIGN_OR_RETURN(auto reference, Db::open("file:tallowbrook-schema?mode=memory"));
    TB_TRY(createSchema(*reference));
    TB_ASSIGN_OR_RETURN(auto want, schemaOf(*reference));
    TB_ASSIGN_OR_RETURN(auto got, schemaOf(db));
    // Tables first, so that a changed table is told rather than an index that follows from it.
    std::vector<const SchemaObject*> order;
    for (const auto& [name, o] : got)
        if (o.type == "table") order.push_back(&o);
    for (const auto& [name, o] : got)
        if (o.type != "table") order.push_back(&o);
    auto mismatch = [](const std::string& what) { return invalidBackup("数据库结构与本程序不符（" + what + "）"); };
    for (const SchemaObject* o : order) {
        auto w = want.find(o->name);
        if (w == want.end()) return mismatch("多出" + kindText(o->type) + " " + shownEntryName(o->shown));
        if (o->type != w->second.type) return mismatch(shownEntryName(o->shown) + " 不是" + kindText(w->second.type));
        if (o->table == w->second.table && o->sql == w->second.sql) continue;
        if (o->type == "table") {
            TB_ASSIGN_OR_RETURN(std::string what, columnDifference(db, *reference, *o));
            return mismatch(what);
        }
        return mismatch(kindText(o->type) + " " + shownEntryName(o->shown) + " 的定义与本程序不符");
    }
    return reference->close();
}

}  // namespace

base::Status checkDatabase(const std::string& dbPath, const Manifest& m) {
    TB_ASSIGN_OR_RETURN(auto counts, tableCounts(dbPath, true));
    for (const char* t : kRequiredTables)
        if (!counts.count(t)) return invalidBackup(std::string("数据库缺少数据表 ") + t);
    if (counts != m.counts) {
        for (const auto& [t, n] : m.counts) {
            auto it = counts.find(t);
            if (it == counts.end() || it->second != n) return invalidBackup("数据表 " + shownEntryName(t) + " 的行数与清单不符");
        }
        return invalidBackup("数据库中有清单未记的数据表");
    }
    return {};
}

base::Result<std::map<std::string, std::int64_t>> tableCounts(const std::string& dbPath, bool checkIntegrity) {
    const fs::path p = platform::pathFromUtf8(dbPath);
    std::string uri = databaseUri(platform::utf8(p.parent_path()));
    if (p.filename() != kDbEntry) return base::Error("unexpected database name " + dbPath);
    auto db = Db::open(uri);
    if (!db) return invalidBackup("数据库无法打开：" + db.error().text());
    auto opened = (*db)->exec("SELECT COUNT(*) FROM sqlite_master");
    if (!opened) return invalidBackup("数据库无法打开：" + opened.error().text());
    if (checkIntegrity) {
        TB_ASSIGN_OR_RETURN(bool ok, integrityOk(uri));
        if (!ok) return invalidBackup("数据库完整性检查未通过");
    }
    if (checkIntegrity) TB_TRY(checkSchema(**db));
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> tables;
    {
        TB_ASSIGN_OR_RETURN(auto st, (*db)->prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY name"));
        TB_TRY(st.eachRow([&](const Stmt& r) { tables.push_back(r.colText(0)); }));
    }
    for (const auto& t : tables) {
        std::string quoted = "\"";
        for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        auto n = (*db)->queryInt("SELECT COUNT(*) FROM " + quoted);
        if (!n) return invalidBackup("数据表 " + shownEntryName(t) + " 无法读取");
        counts[t] = *n;
    }
    TB_TRY((*db)->close());
    return counts;
}

}  // namespace core
