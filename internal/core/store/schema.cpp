/*
 * Brings a database to the table layout the program works with and gives a new one its first rows.
 * createSchema runs one fixed list of SQL statements in order, and each of them skips a table or
 * index that is already there, so it can run on an existing database too. seedNewData writes into
 * three of those tables and therefore has to come after it. Both stop at the first error and open
 * no transaction themselves, so whether the earlier steps stay in place is decided by the caller.
 */
#include "core/store/schema.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace core {
namespace {

// Order matters: an index comes after its table. No foreign keys are declared, so rows elsewhere
// point to an asset only by the text of asset_no, and code that deletes or renumbers an asset has
// to look after them itself. User names are unique regardless of ASCII letter case, while asset_no
// is a case-sensitive key: "A1" and "a1" can be two assets. The number indexes put length first
// because text order alone fails once a sequence outgrows four digits: "X-2024-9999" sorts after
// "X-2024-10000", although it is the smaller number.
const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS user (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        name TEXT NOT NULL,
        role TEXT NOT NULL DEFAULT 'operator',
        status TEXT NOT NULL DEFAULT '启用',
        created_at TEXT NOT NULL,
        last_login TEXT NOT NULL DEFAULT '')
    )",
    R"(CREATE TABLE IF NOT EXISTS asset (
        asset_no TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        category TEXT NOT NULL,
        model TEXT NOT NULL DEFAULT '',
        brand TEXT NOT NULL DEFAULT '',
        dept TEXT NOT NULL,
        owner TEXT NOT NULL,
        location TEXT NOT NULL DEFAULT '',
        purchase_date TEXT NOT NULL,
        price REAL NOT NULL,
        status TEXT NOT NULL,
        life_years INTEGER NOT NULL DEFAULT 5,
        residual_rate REAL NOT NULL DEFAULT 5,
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS asset_image (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        file_path TEXT NOT NULL,
        sort INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_asset_image_no ON asset_image(asset_no)",
    R"(CREATE TABLE IF NOT EXISTS issue_record (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        issue_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        user_name TEXT NOT NULL,
        dept TEXT NOT NULL,
        issue_date TEXT NOT NULL,
        return_date TEXT NOT NULL DEFAULT '',
        condition TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL,
        remark TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_issue_asset ON issue_record(asset_no, status)",
    R"(CREATE TABLE IF NOT EXISTS stocktake (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        scope_type TEXT NOT NULL,
        scope_value TEXT NOT NULL DEFAULT '',
        take_date TEXT NOT NULL,
        plan_qty INTEGER NOT NULL DEFAULT 0,
        real_qty INTEGER NOT NULL DEFAULT 0,
        gain_qty INTEGER NOT NULL DEFAULT 0,
        loss_qty INTEGER NOT NULL DEFAULT 0,
        status TEXT NOT NULL,
        created_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS stocktake_item (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL,
        asset_no TEXT NOT NULL,
        book_qty INTEGER NOT NULL DEFAULT 1,
        real_qty INTEGER NOT NULL DEFAULT 1,
        diff_type TEXT NOT NULL DEFAULT '正常',
        diff_note TEXT NOT NULL DEFAULT '')
    )",
    "CREATE INDEX IF NOT EXISTS idx_take_item_no ON stocktake_item(take_no)",
    R"(CREATE TABLE IF NOT EXISTS disposal (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        disposal_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        type TEXT NOT NULL,
        from_dept TEXT NOT NULL DEFAULT '',
        to_dept TEXT NOT NULL DEFAULT '',
        from_owner TEXT NOT NULL DEFAULT '',
        to_owner TEXT NOT NULL DEFAULT '',
        from_location TEXT NOT NULL DEFAULT '',
        to_location TEXT NOT NULL DEFAULT '',
        reason TEXT NOT NULL DEFAULT '',
        approver TEXT NOT NULL DEFAULT '',
        disposal_date TEXT NOT NULL,
        status TEXT NOT NULL DEFAULT '已执行',
        created_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS depreciation (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        period TEXT NOT NULL,
        monthly_amount REAL NOT NULL,
        accumulated REAL NOT NULL,
        net_value REAL NOT NULL,
        created_at TEXT NOT NULL,
        UNIQUE(asset_no, period))
    )",
    R"(CREATE TABLE IF NOT EXISTS oper_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        log_time TEXT NOT NULL,
        user_name TEXT NOT NULL,
        role TEXT NOT NULL,
        action TEXT NOT NULL,
        target TEXT NOT NULL DEFAULT '',
        source TEXT NOT NULL DEFAULT '本地')
    )",
    "CREATE INDEX IF NOT EXISTS idx_log_time ON oper_log(log_time)",
    R"(CREATE TABLE IF NOT EXISTS category (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        sort INTEGER NOT NULL DEFAULT 0,
        enabled INTEGER NOT NULL DEFAULT 1)
    )",
    R"(CREATE TABLE IF NOT EXISTS department (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL UNIQUE,
        sort INTEGER NOT NULL DEFAULT 0,
        enabled INTEGER NOT NULL DEFAULT 1)
    )",
    R"(CREATE TABLE IF NOT EXISTS setting (
        key TEXT PRIMARY KEY,
        value TEXT NOT NULL)
    )",
    // The ledger's list order, so a page (and the export) walks the index instead of sorting
    // every asset; a stocktake's lines by number, so saving one line is one index probe.
    "CREATE INDEX IF NOT EXISTS idx_asset_created ON asset(created_at, asset_no)",
    // A code typed in another letter case finds its asset by one probe, not by a full scan.
    "CREATE INDEX IF NOT EXISTS idx_asset_no_nocase ON asset(asset_no COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_take_item_asset ON stocktake_item(take_no, asset_no)",
    // An asset's card reads its movements by asset number and its log rows by target.
    "CREATE INDEX IF NOT EXISTS idx_disposal_asset ON disposal(asset_no)",
    "CREATE INDEX IF NOT EXISTS idx_take_item_asset_no ON stocktake_item(asset_no)",
    "CREATE INDEX IF NOT EXISTS idx_log_target ON oper_log(target)",
    // The open issues by date: their list and the dashboard's oldest ones read only the open
    // records, however many returned ones the years have added.
    "CREATE INDEX IF NOT EXISTS idx_issue_status_date ON issue_record(status, issue_date)",
    // Repairs, and an asset's purchase papers and warranty, beside the ledger.
    R"(CREATE TABLE IF NOT EXISTS maintenance (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        maint_no TEXT NOT NULL UNIQUE,
        asset_no TEXT NOT NULL,
        start_date TEXT NOT NULL,
        vendor TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL DEFAULT '',
        cost REAL NOT NULL DEFAULT 0,
        end_date TEXT NOT NULL DEFAULT '',
        result TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL,
        prior_status TEXT NOT NULL DEFAULT '',
        asset_stamp TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_asset ON maintenance(asset_no, status)",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_start ON maintenance(start_date, id)",
    R"(CREATE TABLE IF NOT EXISTS asset_extra (
        asset_no TEXT PRIMARY KEY,
        supplier TEXT NOT NULL DEFAULT '',
        invoice_no TEXT NOT NULL DEFAULT '',
        warranty_until TEXT NOT NULL DEFAULT '',
        updated_at TEXT NOT NULL)
    )",
    R"(CREATE TABLE IF NOT EXISTS asset_attachment (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        asset_no TEXT NOT NULL,
        file_name TEXT NOT NULL,
        file_path TEXT NOT NULL,
        size INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL)
    )",
    "CREATE INDEX IF NOT EXISTS idx_asset_attachment_no ON asset_attachment(asset_no)",
    // A stocktake counted by scanning: its scanned lines, and the codes scanned that are no line.
    R"(CREATE TABLE IF NOT EXISTS stocktake_scan (
        take_no TEXT NOT NULL,
        asset_no TEXT NOT NULL,
        scanned_at TEXT NOT NULL,
        PRIMARY KEY (take_no, asset_no))
    )",
    R"(CREATE TABLE IF NOT EXISTS stocktake_extra_code (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        take_no TEXT NOT NULL,
        code TEXT NOT NULL,
        kind TEXT NOT NULL,
        asset_no TEXT NOT NULL DEFAULT '',
        name TEXT NOT NULL DEFAULT '',
        dept TEXT NOT NULL DEFAULT '',
        category TEXT NOT NULL DEFAULT '',
        scanned_at TEXT NOT NULL,
        UNIQUE (take_no, code))
    )",
    // Document numbers by length, so the next number reads the largest ones only.
    "CREATE INDEX IF NOT EXISTS idx_issue_record_number_length ON issue_record(length(issue_no), issue_no)",
    "CREATE INDEX IF NOT EXISTS idx_disposal_number_length ON disposal(length(disposal_no), disposal_no)",
    "CREATE INDEX IF NOT EXISTS idx_stocktake_number_length ON stocktake(length(take_no), take_no)",
    "CREATE INDEX IF NOT EXISTS idx_maintenance_number_length ON maintenance(length(maint_no), maint_no)",
};

// The position gives the sort value, so the first name gets 1 and the last 6. The name column is
// unique, so a name listed twice would make the seeding fail. A change here reaches only databases
// whose table is still empty when they are seeded.
const char* const kCategories[] = {"电子设备", "办公设备", "家具", "车辆", "仪器", "设备"};
// Same rules as for the categories; the sort values run from 1 to 7.
const char* const kDepartments[] = {"行政部", "财务部", "综合部", "后勤组",
                                    "信息中心", "工程部", "仓储部"};
// Fills a table that has the columns name, sort and enabled. The table name is joined into the SQL
// because SQLite cannot bind an identifier, so it must be a fixed name from the code; the values
// themselves are bound.
base::Status seedNames(Db& db, const char* table, const char* const* names, std::size_t n) {
    TB_ASSIGN_OR_RETURN(auto count, db.queryInt(std::string("SELECT COUNT(*) FROM ") + table));
    // A single row is enough to leave the table alone, disabled rows included, so the defaults
    // never mix with a list the user has edited. A table emptied by hand would be filled again by
    // another call.
    if (count != 0) return {};
    for (std::size_t i = 0; i < n; ++i) {
        // Prepared anew for each name, so no statement has to be reset between rows.
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(std::string("INSERT INTO ") + table +
                                                " (name, sort, enabled) VALUES (?, ?, 1)"));
        // Sort starts at 1, above the column's default of 0: in ascending order, rows added
        // without a sort value come before these.
        TB_TRY(st.bindAll(names[i], static_cast<std::int64_t>(i + 1)).run());
    }
    return {};
}

}  // namespace

base::Status createSchema(Db& db) {
    // IF NOT EXISTS looks at the name alone. A column added to a table in the list does not reach
    // a database that already has that table, and an index redefined under its old name stays as
    // it was; such changes need their own statement, such as ALTER TABLE.
    for (const char* sql : kSchema) TB_TRY(db.exec(sql));
    return {};
}

// Each part checks for itself what is already present, so a second call adds nothing while the
// lists have rows and the template has its key.
base::Status seedNewData(Db& db) {
    TB_TRY(seedNames(db, "category", kCategories, std::size(kCategories)));
    TB_TRY(seedNames(db, "department", kDepartments, std::size(kDepartments)));
    // The key decides here, not a row count, because the setting table may hold other keys. With
    // OR IGNORE an existing label_template keeps its value.
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("INSERT OR IGNORE INTO setting (key, value) VALUES (?, ?)"));
    // An ignored insert is still a success, so the caller cannot tell from the status whether the
    // default was written.
    return st.bindAll("label_template", kDefaultLabelTemplateJson).run();
}

}  // namespace core
