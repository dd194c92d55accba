#include "core/ledger/asset_listing.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/store/schema.h"
#include "core/store/store.h"

namespace core {

const char* const kAssetListOrder = " ORDER BY created_at DESC, asset_no DESC";

Where assetWhere(const AssetFilter& f) {
    Where w;
    w.contains({"asset_no", "name", "owner"}, f.keyword);
    if (!f.category.empty()) w.add("category = ?", f.category);
    if (!f.dept.empty()) w.add("dept = ?", f.dept);
    w.contains({"owner"}, f.owner);
    if (!f.status.empty()) w.add("status = ?", f.status);
    if (!f.dateFrom.empty()) w.add("purchase_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("purchase_date <= ?", f.dateTo);
    return w;
}

base::Status countAssetMatches(Store& s, const Where& w, std::int64_t& total, double& sum) {
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT COUNT(*), COALESCE(SUM(price), 0) FROM asset" + w.sql));
    TB_ASSIGN_OR_RETURN(bool found, st.bindList(w.params).step());
    if (found) {
        total = st.colInt(0);
        sum = st.colDouble(1);
    }
    return {};
}

namespace {

// The count and price sum of one filter's matches and, once known, every match in list order.
struct Matches {
    std::int64_t total = 0;
    double sum = 0;
    bool listed = false;
    std::vector<std::int64_t> rowids;
};

std::string matchesKey(const Where& w) {
    std::string k = w.sql;
    for (const auto& p : w.params) {
        k += '\n';
        k += std::to_string(p.size());
        k += ':';
        k += p;
    }
    return k;
}

// Every asset in list order, from the list-order index alone.
base::Status listEveryAsset(Store& s, Matches& m) {
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(std::string("SELECT rowid FROM asset") + kAssetListOrder));
    m.rowids.reserve(static_cast<std::size_t>(m.total));
    TB_TRY(st.eachRow([&](const Stmt& row) { m.rowids.push_back(row.colInt(0)); }));
    m.total = static_cast<std::int64_t>(m.rowids.size());
    m.listed = true;
    return {};
}

// A filter's matches from one scan that tests every row, adding prices in scan order as SUM
// does; they are sorted here, since walking the list index instead would look up every row.
base::Status scanMatches(Store& s, const Where& w, Matches& m) {
    // The sort keys live in one arena rather than two strings per match.
    struct Key {
        std::int64_t rowid;
        std::size_t at;
        std::uint32_t createdLen, noLen;
    };
    std::string arena;
    std::vector<Key> keys;
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT rowid, price, created_at, asset_no FROM asset" + w.sql));
    TB_TRY(st.bindList(w.params).eachRow([&](const Stmt& row) {
        m.sum += row.colDouble(1);
        std::string created = row.colText(2), no = row.colText(3);
        keys.push_back({row.colInt(0), arena.size(), static_cast<std::uint32_t>(created.size()),
                        static_cast<std::uint32_t>(no.size())});
        arena += created;
        arena += no;
    }));
    const std::string_view all(arena);
    std::sort(keys.begin(), keys.end(), [all](const Key& a, const Key& b) {
        std::string_view ac = all.substr(a.at, a.createdLen), bc = all.substr(b.at, b.createdLen);
        if (ac != bc) return ac > bc;
        return all.substr(a.at + a.createdLen, a.noLen) > all.substr(b.at + b.createdLen, b.noLen);
    });
    m.rowids.reserve(keys.size());
    for (const Key& k : keys) m.rowids.push_back(k.rowid);
    m.total = static_cast<std::int64_t>(keys.size());
    m.listed = true;
    return {};
}

// The matches of a filter, reused while nothing has been written: paging through a large
// ledger then costs one page, not a count and a walk past every earlier match. Unfiltered, the
// first page needs only the count and sum; the list of every asset is made when a later page
// is asked for.
base::Result<std::shared_ptr<const Matches>> matchesOf(Store& s, const Where& w, bool firstPage) {
    const auto stamp = s.Database().contentStamp();
    std::string key = matchesKey(w);
    std::shared_ptr<const Matches> kept;
    if (stamp) kept = s.Cache().find<Matches>(key, *stamp);
    if (kept && (kept->listed || firstPage)) return kept;

    auto m = std::make_shared<Matches>();
    if (!w.params.empty()) {
        TB_TRY(scanMatches(s, w, *m));
    } else {
        if (kept) {
            m->total = kept->total;
            m->sum = kept->sum;
        } else {
            TB_TRY(countAssetMatches(s, w, m->total, m->sum));
        }
        if (!firstPage) TB_TRY(listEveryAsset(s, *m));
    }
    if (stamp) s.Cache().keep<Matches>(std::move(key), *stamp, m);
    return std::shared_ptr<const Matches>(std::move(m));
}

base::Status readPage(Stmt& st, AssetListResult& out) {
    return st.eachRow([&](const Stmt& row) { out.items.push_back(kListedColumns.read(row)); });
}

}  // namespace

base::Result<AssetListResult> ListAssets(Store& s, const AssetFilter& f) {
    Where w = assetWhere(f);
    const Page page = pageOf(f.page, f.pageSize);
    const std::int64_t pageSize = page.size, offset = page.offset;
    const std::string select = kListedColumns.select("");

    AssetListResult out;
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(const auto m, matchesOf(s, w, offset == 0));
    const Matches& all = *m;
    out.total = all.total;
    out.sum = base::round2(all.sum);
    if (!all.listed) {
        // The first page of the whole ledger: the list-order index gives its row ids alone.
        TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(select + " FROM asset WHERE rowid IN (SELECT rowid FROM asset" +
                                                    kAssetListOrder + " LIMIT ?)" + kAssetListOrder));
        st.bindAll(kIssueOpen, pageSize);
        TB_TRY(readPage(st, out));
        return out;
    }
    const auto size = static_cast<std::int64_t>(all.rowids.size());
    if (offset >= size) return out;
    const std::int64_t end = offset + std::min(pageSize, size - offset);
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(select + " FROM asset WHERE rowid = ?"));
    out.items.reserve(static_cast<std::size_t>(end - offset));
    for (std::int64_t i = offset; i < end; ++i) {
        st.reset();
        st.bindAll(kIssueOpen, all.rowids[static_cast<std::size_t>(i)]);
        TB_TRY(readPage(st, out));
    }
    return out;
}

}  // namespace core
