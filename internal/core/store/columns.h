// A record's columns declared once: one function names, in SELECT order, each column's SQL
// beside the field it is read into, so the SELECT list and the reader cannot drift apart.
//
//   inline constexpr auto kLogColumns = columns<LogRow>([](auto&& col, LogRow& r) {
//       col("id", r.id);
//       col("log_time", r.logTime);
//   });
//   db.prepare(kLogColumns.select(" FROM oper_log …"));
//   collect(st, kLogColumns);  // or kLogColumns.read(st, first)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/db.h"

namespace core {

inline void readColumn(const Stmt& st, int c, std::string& out) { out = st.colText(c); }
inline void readColumn(const Stmt& st, int c, std::int64_t& out) { out = st.colInt(c); }
inline void readColumn(const Stmt& st, int c, int& out) { out = static_cast<int>(st.colInt(c)); }
inline void readColumn(const Stmt& st, int c, double& out) { out = st.colDouble(c); }
inline void readColumn(const Stmt& st, int c, bool& out) { out = st.colInt(c) != 0; }

// `each(col, record)` calls col(sql, record.field) once per column, in SELECT order.
template <class R, class Each>
struct Columns {
    Each each;

    // "a, b, c": the SELECT list, or the column names of an INSERT when each sql is a name.
    std::string list() const {
        std::string out;
        R r{};
        each([&out](const char* sql, auto&) {
            if (!out.empty()) out += ", ";
            out += sql;
        }, r);
        return out;
    }
    // "SELECT " + list() + rest.
    std::string select(std::string_view rest) const {
        std::string out = "SELECT " + list();
        out += rest;
        return out;
    }
    int count() const {
        int n = 0;
        R r{};
        each([&n](const char*, auto&) { ++n; }, r);
        return n;
    }
    // Fills the declared fields from the row's columns first, first + 1, …; others stay.
    void readInto(const Stmt& st, int first, R& r) const {
        int c = first;
        each([&st, &c](const char*, auto& field) { readColumn(st, c++, field); }, r);
    }
    R read(const Stmt& st, int first = 0) const {
        R r{};
        readInto(st, first, r);
        return r;
    }
    // The reader collect() takes.
    R operator()(const Stmt& st) const { return read(st); }
};

template <class R, class Each>
constexpr Columns<R, Each> columns(Each each) {
    return {each};
}

}  // namespace core
