// A record's columns declared once: the SELECT list and, in the same order, the fields its
// columns are read into. The two are counted against each other when the program is built,
// so a column cannot be added to one and not the other.
//
//   inline constexpr auto kLogColumns = columns<LogRow>("id, log_time, user_name", [](LogRow& r) {
//       return std::tie(r.id, r.logTime, r.userName);
//   });
//   db.prepare(kLogColumns.select(" FROM oper_log …"));
//   collect(st, kLogColumns);  // or kLogColumns.read(st, first)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/store/db.h"

namespace core {

inline void readColumn(const Stmt& st, int c, std::string& out) { out = st.colText(c); }
inline void readColumn(const Stmt& st, int c, std::int64_t& out) { out = st.colInt(c); }
inline void readColumn(const Stmt& st, int c, int& out) { out = static_cast<int>(st.colInt(c)); }
inline void readColumn(const Stmt& st, int c, double& out) { out = st.colDouble(c); }
inline void readColumn(const Stmt& st, int c, bool& out) { out = st.colInt(c) != 0; }

// The items of a SELECT list: its commas outside parentheses and quotes, plus one.
constexpr std::size_t selectItems(std::string_view sql) {
    std::size_t items = 1;
    int depth = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            ++items;
        }
    }
    return items;
}

// `parts`: the SELECT list in pieces (joined by ", "); fields(record): std::tie of the fields
// the columns fill, in the same order.
template <class R, std::size_t N, class Fields>
struct Columns {
    std::array<const char*, N> parts;
    Fields fields;

    // "a, b, c": the SELECT list, or the column names of an INSERT when each item is a name.
    std::string list() const {
        std::string out = parts[0];
        for (std::size_t i = 1; i < N; ++i) (out += ", ") += parts[i];
        return out;
    }
    // "SELECT " + list() + rest.
    std::string select(std::string_view rest) const {
        std::string out = "SELECT " + list();
        out += rest;
        return out;
    }
    static constexpr int count() {
        return static_cast<int>(std::tuple_size_v<decltype(std::declval<Fields>()(std::declval<R&>()))>);
    }
    // Fills the declared fields from the row's columns first, first + 1, …; others stay.
    void readInto(const Stmt& st, int first, R& r) const {
        std::apply([&](auto&... field) {
            int c = first;
            (readColumn(st, c++, field), ...);
        }, fields(r));
    }
    R read(const Stmt& st, int first = 0) const {
        R r{};
        readInto(st, first, r);
        return r;
    }
    // The reader collect() takes.
    R operator()(const Stmt& st) const { return read(st); }
};

// The declaration from the SELECT list in one or more pieces; a list whose items do not
// match the fields in number does not compile.
template <class R, std::size_t N, class Fields>
consteval Columns<R, N, Fields> columns(const char* const (&parts)[N], Fields fields) {
    Columns<R, N, Fields> c{{}, fields};
    std::size_t items = 0;
    for (std::size_t i = 0; i < N; ++i) {
        c.parts[i] = parts[i];
        items += selectItems(parts[i]);
    }
    if (items != static_cast<std::size_t>(Columns<R, N, Fields>::count()))
        throw "the SELECT list and the fields differ in number";
    return c;
}

template <class R, class Fields>
consteval Columns<R, 1, Fields> columns(const char* sql, Fields fields) {
    const char* const parts[1] = {sql};
    return columns<R>(parts, fields);
}

}  // namespace core
