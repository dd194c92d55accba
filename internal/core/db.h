// RAII wrappers over one sqlite3 connection. Errors come back as values with the driver's text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/read_cache.h"

namespace core {

class Db;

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

    // true: a row is ready; false: done.
    Result<bool> step();
    // Steps to completion, for statements without rows.
    Status run();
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
    // Opens a "file:" URI and sets busy time-out, WAL and foreign keys on the connection.
    static Result<std::unique_ptr<Db>> open(const std::string& uri);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // The store's operations hold this for their whole run, so the statements of one call
    // (and its transaction) never interleave with another call's. Recursive: an operation may
    // call another.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mu_); }

    Result<Stmt> prepare(std::string_view sql);
    Status exec(const char* sql);
    // Runs a one-row query and gives its first column as an integer (0 when no row).
    Result<std::int64_t> queryInt(std::string_view sql);
    std::int64_t changes() const { return h_ ? sqlite3_changes64(h_) : 0; }
    std::int64_t lastInsertId() const { return h_ ? sqlite3_last_insert_rowid(h_) : 0; }
    Error lastError() const;
    // The content stamp for ReadCache; empty inside a transaction (its work may yet be rolled
    // back) and on failure, when nothing should be kept or reused.
    std::optional<ContentStamp> contentStamp();
    // After close every statement fails with an error instead of touching a freed handle.
    Status close();
    sqlite3* handle() const { return h_; }

private:
    Db() = default;
    sqlite3* h_ = nullptr;
    std::recursive_mutex mu_;
};

// A transaction begun in the constructor and rolled back on destruction unless committed.
class Tx {
public:
    explicit Tx(Db& db);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    // The error of BEGIN, if it failed.
    const Status& begun() const { return begun_; }
    Status commit();

private:
    Db& db_;
    Status begun_;
    bool done_ = false;
};

}  // namespace core
