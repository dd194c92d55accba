// RAII wrappers over one sqlite3 connection. Errors come back as values with the driver's text.
// The connection's pragmas are set by Store::Open, not here.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace core {

class Db;

// Names the database's content: it moves when this connection writes (its change count) or
// another one commits (data_version).
struct ContentStamp {
    std::int64_t changes = 0;
    std::int64_t dataVersion = 0;
    bool operator==(const ContentStamp&) const = default;
};

// One prepared statement; finalized on destruction. Parameters are 1-based, columns 0-based.
class Stmt {
public:
    Stmt() = default;
    Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    Stmt& bind(int i, std::int64_t v);
    Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
    Stmt& bind(int i, double v);
    Stmt& bind(int i, std::string_view v);
    Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
    Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }

    // Binds every argument in order, starting at parameter 1.
    template <class... A>
    Stmt& bindAll(const A&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Binds the texts in order, starting at parameter `first`.
    Stmt& bindList(const std::vector<std::string>& params, int first = 1);

    // true: a row is ready; false: done.
    base::Result<bool> step();
    // Steps through every row, handing the statement, positioned on it, to fn.
    template <class Fn>
    base::Status eachRow(Fn&& fn) {
        for (;;) {
            TB_ASSIGN_OR_RETURN(bool row, step());
            if (!row) return {};
            fn(static_cast<const Stmt&>(*this));
        }
    }
    // Steps to completion, for statements without rows.
    base::Status run();
    void reset();

    std::int64_t colInt(int c) const { return sqlite3_column_int64(st_, c); }
    double colDouble(int c) const { return sqlite3_column_double(st_, c); }
    std::string colText(int c) const;
    bool colNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
    int colCount() const { return sqlite3_column_count(st_); }

private:
    friend class Db;
    Stmt(Db* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    Db* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    int bindRc_ = SQLITE_OK;
};

class Db {
public:
    // Opens a "file:" URI and registers the connection's own SQL functions.
    static base::Result<std::unique_ptr<Db>> open(const std::string& uri);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // The store's operations hold this for their whole run, so the statements of one call
    // (and its transaction) never interleave with another call's. Recursive: an operation may
    // call another.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mu_); }

    base::Result<Stmt> prepare(std::string_view sql);
    base::Status exec(const char* sql);
    // Runs a one-row query and gives its first column as an integer (0 when no row).
    base::Result<std::int64_t> queryInt(std::string_view sql);
    std::int64_t changes() const { return h_ ? sqlite3_changes64(h_) : 0; }
    std::int64_t lastInsertId() const { return h_ ? sqlite3_last_insert_rowid(h_) : 0; }
    base::Error lastError() const;
    // The content stamp for ReadCache; empty inside a transaction (its work may yet be rolled
    // back) and on failure, when nothing should be kept or reused.
    std::optional<ContentStamp> contentStamp();
    // After close every statement fails with an error instead of touching a freed handle.
    base::Status close();
    sqlite3* handle() const { return h_; }

private:
    Db() = default;
    sqlite3* h_ = nullptr;
    std::recursive_mutex mu_;
};

// Every row of a statement read by readRow(const Stmt&), in order.
template <class Fn>
auto collect(Stmt& st, Fn&& readRow) -> base::Result<std::vector<std::invoke_result_t<Fn&, const Stmt&>>> {
    std::vector<std::invoke_result_t<Fn&, const Stmt&>> out;
    TB_TRY(st.eachRow([&](const Stmt& row) { out.push_back(readRow(row)); }));
    return out;
}

// The conditions of a list filter: " WHERE 1 = 1" and one " AND cond" per filter given, with
// the parameters in placeholder order.
struct Where {
    std::string sql = " WHERE 1 = 1";
    std::vector<std::string> params;
    // Appends " AND cond", binding v to each of its `times` placeholders.
    void add(const char* cond, const std::string& v, int times = 1) {
        sql += " AND ";
        sql += cond;
        params.insert(params.end(), static_cast<std::size_t>(times), v);
    }
    // The keyword test of the lists: `text`, trimmed, within any of the columns, as
    // "col LIKE '%text%' OR …" decides (nothing when it is blank). A text without LIKE's
    // wildcards is tested by tb_contains, which picks the same rows several times faster.
    void contains(std::initializer_list<const char*> columns, const std::string& text);
};

// One page of a list: page 1 of 20 rows unless the filter asks for another (numbers below 1
// take those), for " LIMIT ? OFFSET ?".
struct Page {
    std::int64_t size = 20, offset = 0;
    // Binds the limit and the offset to the placeholders `first` and first + 1.
    void bind(Stmt& st, int first) const { st.bind(first, size).bind(first + 1, offset); }
};
Page pageOf(int page, int pageSize);

// The page size the exports ask for: every matching row.
inline constexpr int kAllRows = 1000000;
// A paged list's filter asking for every matching row.
template <class Filter>
Filter everyRow(Filter f) {
    f.page = 1;
    f.pageSize = kAllRows;
    return f;
}

// An IMMEDIATE transaction begun in the constructor and rolled back on destruction unless committed.
class Tx {
public:
    explicit Tx(Db& db);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    // The error of BEGIN, if it failed.
    const base::Status& begun() const { return begun_; }
    base::Status commit();

private:
    Db& db_;
    base::Status begun_;
    bool done_ = false;
};

}  // namespace core
