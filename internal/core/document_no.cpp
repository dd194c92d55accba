#include "core/document_no.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "core/db.h"
#include "core/store.h"
#include "core/timeutil.h"

namespace core {
namespace {

// A decimal integer (optional sign, then digits) at the start of s; text after it is ignored.
// Nothing readable, or a value beyond 64 bits, gives nothing.
std::optional<std::int64_t> leadingInt(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        if (v > (std::numeric_limits<std::int64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

}  // namespace

base::Result<std::string> nextDocumentNo(Store& s, const char* table, const char* column,
                                         const char* code) {
    std::string prefix = base::format("%s-%04d-", code, currentYear());
    auto g = s.read();
    // Only numbers that start with the prefix byte for byte can carry a sequence (see below),
    // so a range over the column's unique index finds them without reading every number.
    std::string past = prefix;
    past.back() = static_cast<char>(past.back() + 1);  // "-" → "."
    TB_ASSIGN_OR_RETURN(auto st, s.db().prepare(std::string("SELECT ") + column + " FROM " + table +
                                                " WHERE " + column + " >= ? AND " + column + " < ?"));
    st.bindAll(prefix, past);
    std::int64_t max = 0;
    TB_TRY(st.eachRow([&](const Stmt& row) {
        std::string no = row.colText(0);
        // A number in another case ("ly-…") holds no leading integer and never counted.
        std::string_view rest(no);
        if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
        if (auto n = leadingInt(rest)) max = std::max(max, *n);
    }));
    if (max == std::numeric_limits<std::int64_t>::max()) return base::Error("单号序号已用尽");
    return prefix + base::format("%04lld", static_cast<long long>(max + 1));
}

std::string followingDocumentNo(const std::string& no) {
    std::size_t cut = no.rfind('-') + 1;
    std::int64_t seq = leadingInt(std::string_view(no).substr(cut)).value_or(0);
    return no.substr(0, cut) + base::format("%04lld", static_cast<long long>(seq + 1));
}

}  // namespace core
