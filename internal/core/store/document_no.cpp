#include "core/store/document_no.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "core/store/db.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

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
    auto g = s.Read();
    // Only numbers that start with the prefix byte for byte can carry a sequence (see below).
    std::string past = prefix;
    past.back() = static_cast<char>(past.back() + 1);  // "-" → "."
    // They are read by length, longest first, through the table's index on (length, number),
    // each length's in descending order. The first plain sequence met (digits only, no
    // leading zero) ends the search: every number read after it is no longer and, when as
    // long, no greater as text, so its sequence is no larger. A year's numbers are then read
    // from its largest down to that one, not all of them on every call.
    const std::string index = std::string("idx_") + table + "_number_length";
    TB_ASSIGN_OR_RETURN(auto longest, s.Database().prepare(std::string("SELECT length(") + column + ") FROM " + table +
                                                     " INDEXED BY " + index + " ORDER BY length(" + column +
                                                     ") DESC LIMIT 1"));
    std::int64_t maxLength = 0;
    TB_TRY(longest.eachRow([&](const Stmt& row) { maxLength = row.colInt(0); }));
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(std::string("SELECT ") + column + " FROM " + table + " INDEXED BY " +
                                                index + " WHERE length(" + column + ") = ? AND " + column +
                                                " >= ? AND " + column + " < ? ORDER BY " + column + " DESC"));
    std::int64_t max = 0;
    bool plain = false;
    for (std::int64_t len = maxLength; len > static_cast<std::int64_t>(prefix.size()) && !plain; --len) {
        st.reset();
        st.bindAll(len, prefix, past);
        while (!plain) {
            TB_ASSIGN_OR_RETURN(bool more, st.step());
            if (!more) break;
            std::string no = st.colText(0);
            // A number in another case ("ly-…") holds no leading integer and never counted.
            std::string_view rest(no);
            if (rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
            auto n = leadingInt(rest);
            if (!n) continue;
            max = std::max(max, *n);
            plain = rest.front() != '0' && rest.find_first_not_of("0123456789") == std::string_view::npos;
        }
    }
    st.reset();
    if (max == std::numeric_limits<std::int64_t>::max()) return base::Error("单号序号已用尽");
    return prefix + base::format("%04lld", static_cast<long long>(max + 1));
}

std::string followingDocumentNo(const std::string& no) {
    std::size_t cut = no.rfind('-') + 1;
    std::int64_t seq = leadingInt(std::string_view(no).substr(cut)).value_or(0);
    return no.substr(0, cut) + base::format("%04lld", static_cast<long long>(seq + 1));
}

}  // namespace core
