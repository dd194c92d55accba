/*
 * Runs SQL over one sqlite3 connection and turns its result codes into error values. Db::open
 * makes the connection and registers tb_contains, and prepare hands out statements that keep a
 * pointer to their Db for its error text, so the Db must stay in place while they are stepped.
 * Where builds filter conditions with their parameters in step, and Tx brackets writes between
 * BEGIN IMMEDIATE and COMMIT or ROLLBACK.
 */
#include "core/store/db.h"

#include "base/text.h"
#include "base/utf8.h"

namespace core {
namespace {

// What every call on a closed connection answers (after the shutdown hook ran).
const char* const kClosed = "数据库已关闭";

}  // namespace

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        // The statement held until now would leak if it were not finalized before its pointer is
        // overwritten.
        if (st_) sqlite3_finalize(st_);
        db_ = o.db_;
        st_ = o.st_;
        bindRc_ = o.bindRc_;
        o.st_ = nullptr;
    }
    return *this;
}

Stmt::~Stmt() {
    if (st_) sqlite3_finalize(st_);
}

// A failed bind is remembered, not returned, so that binds can be chained; step() reports it
// before running anything. A later bind that succeeds does not clear it.
Stmt& Stmt::bind(int i, std::int64_t v) {
    int rc = sqlite3_bind_int64(st_, i, v);
    if (rc != SQLITE_OK) bindRc_ = rc;
    return *this;
}

Stmt& Stmt::bind(int i, double v) {
    int rc = sqlite3_bind_double(st_, i, v);
    if (rc != SQLITE_OK) bindRc_ = rc;
    return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, since the view may point into a temporary that
    // is gone by the time of the step.
    int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) bindRc_ = rc;
    return *this;
}

Stmt& Stmt::bindList(const std::vector<std::string>& params, int first) {
    for (std::size_t i = 0; i < params.size(); ++i) bind(first + static_cast<int>(i), params[i]);
    return *this;
}

base::Result<bool> Stmt::step() {
    if (bindRc_ != SQLITE_OK) return base::Error(sqlite3_errstr(bindRc_));
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The text is taken before the reset, which is a further call on the connection and could
    // replace it.
    base::Error e = db_->lastError();
    sqlite3_reset(st_);
    return e;
}

base::Status Stmt::run() {
    return eachRow([](const Stmt&) {});
}

void Stmt::reset() {
    sqlite3_reset(st_);
    // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
    // again then reads as NULL.
    sqlite3_clear_bindings(st_);
    bindRc_ = SQLITE_OK;
}

// SQL NULL and an empty text both come back as an empty string; colNull tells them apart. The byte
// count is asked for after the text, whose conversion to UTF-8 can change it.
std::string Stmt::colText(int c) const {
    const unsigned char* p = sqlite3_column_text(st_, c);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, c));
}

namespace {

bool containsFolded(const unsigned char* text, int n, const unsigned char* part, int m) {
    return base::containsNoCase({reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)},
                                {reinterpret_cast<const char*>(part), static_cast<std::size_t>(m)});
}

// tb_contains(part, text, ...): whether part occurs in any of the texts with ASCII letters in
// either case, as `text LIKE '%part%' OR ...` decides for a part without wildcards, but without
// LIKE's per-character pattern walk and with one call per row. NULL where LIKE gives NULL.
void containsAny(sqlite3_context* ctx, int argc, sqlite3_value** v) {
    const auto* part = sqlite3_value_text(v[0]);
    if (!part) return sqlite3_result_null(ctx);
    const int m = sqlite3_value_bytes(v[0]);
    // A match outranks a NULL and a NULL outranks no match, as with OR in SQL: for the texts NULL
    // and "abc", the part "b" gives 1 and the part "x" gives NULL.
    bool sawNull = false;
    for (int i = 1; i < argc; ++i) {
        const auto* text = sqlite3_value_text(v[i]);
        if (!text) {
            sawNull = true;
            continue;
        }
        if (containsFolded(text, sqlite3_value_bytes(v[i]), part, m)) return sqlite3_result_int(ctx, 1);
    }
    if (sawNull) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, 0);
}

}  // namespace

base::Result<std::unique_ptr<Db>> Db::open(const std::string& uri) {
    std::unique_ptr<Db> db(new Db());
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(uri.c_str(), &db->h_, flags, nullptr);
    if (rc != SQLITE_OK) {
        base::Error e(db->h_ ? sqlite3_errmsg(db->h_) : sqlite3_errstr(rc));
        return e;
    }
    sqlite3_extended_result_codes(db->h_, 0);
    // The -1 accepts any number of arguments, as Where::contains passes one for each column.
    rc = sqlite3_create_function_v2(db->h_, "tb_contains", -1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    containsAny, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return base::Error(sqlite3_errmsg(db->h_));
    return db;
}

Db::~Db() {
    if (h_) sqlite3_close_v2(h_);
}

base::Status Db::close() {
    auto g = lock();
    if (!h_) return {};
    // sqlite3_close_v2 puts off freeing the connection until the statements still open on it are
    // finalized. Once h_ is null, a second close does nothing and prepare and exec answer with
    // kClosed.
    int rc = sqlite3_close_v2(h_);
    if (rc != SQLITE_OK) return base::Error(sqlite3_errstr(rc));
    h_ = nullptr;
    return {};
}

base::Result<Stmt> Db::prepare(std::string_view sql) {
    if (!h_) return base::Error(kClosed);
    sqlite3_stmt* st = nullptr;
    // Only the first statement in sql is compiled; with no tail pointer passed, text after it goes
    // unnoticed.
    int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) return lastError();
    return Stmt(this, st);
}

base::Status Db::exec(const char* sql) {
    if (!h_) return base::Error(kClosed);
    char* msg = nullptr;
    int rc = sqlite3_exec(h_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        base::Error e(msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return e;
    }
    return {};
}

base::Result<std::int64_t> Db::queryInt(std::string_view sql) {
    TB_ASSIGN_OR_RETURN(auto st, prepare(sql));
    TB_ASSIGN_OR_RETURN(bool found, st.step());
    return found ? st.colInt(0) : 0;
}

std::optional<ContentStamp> Db::contentStamp() {
    if (!h_ || !sqlite3_get_autocommit(h_)) return std::nullopt;
    auto v = queryInt("PRAGMA data_version");
    if (!v) return std::nullopt;
    return ContentStamp{sqlite3_total_changes64(h_), *v};
}

base::Error Db::lastError() const { return base::Error(h_ ? sqlite3_errmsg(h_) : kClosed); }

void Where::contains(std::initializer_list<const char*> columns, const std::string& text) {
    const std::string part = base::trim(text);
    if (part.empty()) return;
    // The explicit length 3 brings the NUL byte into the set, which a plain C string would end
    // before.
    const bool plain = part.find_first_of(std::string_view("%_\0", 3)) == std::string::npos;
    // For columns a and b, the text " x " gives "tb_contains(?, a, b)" with "x" bound once, while
    // "5%" gives "(a LIKE ? OR b LIKE ?)" with "%5%%" bound twice. The column names become part of
    // the SQL itself.
    std::string cond = plain ? "tb_contains(?" : "(";
    for (const char* c : columns) {
        if (plain) {
            cond += ", ";
            cond += c;
        } else {
            if (cond.size() > 1) cond += " OR ";
            cond += std::string(c) + " LIKE ?";
        }
    }
    cond += ")";
    if (plain)
        add(cond.c_str(), part);
    else
        add(cond.c_str(), "%" + part + "%", static_cast<int>(columns.size()));
}

Page pageOf(int page, int pageSize) {
    Page p;
    // The size is settled before the offset, which is computed from it: page 3 with size 0 gives
    // size 20 and offset 40.
    if (pageSize >= 1) p.size = pageSize;
    // Both are ints, so the product cannot overflow.
    if (page > 1) p.offset = (static_cast<std::int64_t>(page) - 1) * p.size;
    return p;
}

Tx::Tx(Db& db) : db_(db) {
    // IMMEDIATE takes the write lock up front, so a second process waits on the busy
    // time-out here instead of failing half-way through.
    begun_ = db_.exec("BEGIN IMMEDIATE");
    // Marked done so that the destructor sends no ROLLBACK: BEGIN also fails inside a transaction
    // already open, and a rollback would then undo that outer one.
    if (!begun_.ok()) done_ = true;
}

Tx::~Tx() {
    if (!done_) (void)db_.exec("ROLLBACK");
}

base::Status Tx::commit() {
    // After a failed BEGIN this returns that same error; a second commit after a successful one
    // gets an error of its own.
    if (done_) return begun_.ok() ? base::Status(base::Error("事务已结束")) : begun_;
    auto st = db_.exec("COMMIT");
    if (!st.ok()) return st;  // destructor rolls back
    done_ = true;
    return {};
}

}  // namespace core
