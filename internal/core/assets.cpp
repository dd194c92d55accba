/*
 * Keeps the asset ledger: validates and numbers assets, lists them by filter, and saves or deletes
 * them along with their pictures and attachments. A filter becomes a Where; ListAssets resolves it
 * to row ids that are cached between pages, while ListAssetTable streams the matches into a
 * compact table. Saving and deleting change rows inside a transaction and remove files from disk
 * only after the commit. Readers and the INSERT depend on the column order of kAssetColumns.
 */
#include "core/assets.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "core/asset_extra.h"
#include "core/attachments.h"
#include "core/db.h"
#include "core/dicts.h"
#include "core/images.h"
#include "core/store.h"
#include "base/text.h"
#include "base/utf8.h"
#include "core/timeutil.h"

namespace core {

// Sixteen columns, at positions 0 to 15. Adding one means changing readAsset, the placeholders and
// bound values of the INSERT in SaveAsset, and the index 16 in readListed.
const char* const kAssetColumns =
    "asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, "
    "status, life_years, residual_rate, remark, created_at, updated_at";

// c is the position of asset_no in the row, so other columns may come before it. The issued flag
// and the images are not part of these columns and keep their defaults.
Asset readAsset(const Stmt& st, int c) {
    Asset a;
    a.assetNo = st.colText(c + 0);
    a.name = st.colText(c + 1);
    a.category = st.colText(c + 2);
    a.model = st.colText(c + 3);
    a.brand = st.colText(c + 4);
    a.dept = st.colText(c + 5);
    a.owner = st.colText(c + 6);
    a.location = st.colText(c + 7);
    a.purchaseDate = st.colText(c + 8);
    a.price = st.colDouble(c + 9);
    a.status = st.colText(c + 10);
    a.lifeYears = static_cast<int>(st.colInt(c + 11));
    a.residualRate = st.colDouble(c + 12);
    a.remark = st.colText(c + 13);
    a.createdAt = st.colText(c + 14);
    a.updatedAt = st.colText(c + 15);
    return a;
}

namespace {
// Rows go into blocks of this size; a longer row gets a block of its own.
constexpr std::size_t kTableBlock = std::size_t(1) << 20;
}  // namespace

// Copies the texts, so the table does not depend on the vector afterwards. The total and sum are
// not set here; ListAssetTable fills them itself.
AssetTable AssetTable::of(const std::vector<Asset>& assets) {
    AssetTable t;
    t.reserve(assets.size());
    for (const Asset& a : assets) t.add(a);
    return t;
}

// Sizes the per-row arrays only; text blocks are allocated by add as they are needed. ends_ takes
// kTexts entries for each row.
void AssetTable::reserve(std::size_t rows) {
    rows_.reserve(rows);
    ends_.reserve(rows * kTexts);
    prices_.reserve(rows);
    rates_.reserve(rows);
    lives_.reserve(rows);
}

// Appends a row's texts back to back in one block. Their order here must match the Text values,
// since text() uses those as indexes. The creation and update times are not kept.
void AssetTable::add(const Asset& a) {
    const std::string_view texts[kTexts] = {a.assetNo, a.name,  a.category,     a.model,
                                            a.brand,   a.dept,  a.owner,        a.location,
                                            a.purchaseDate,     a.status,       a.remark};
    std::size_t n = 0;
    for (std::string_view t : texts) n += t.size();
    // Blocks are never grown, so filling one never copies what is already held.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < n) {
        // A row never spans two blocks: if 200 bytes are left and the row needs 300, those 200
        // stay unused and a new block starts. Each block gets at least 1048576 bytes.
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(n, kTableBlock));
    }
    std::string& b = blocks_.back();
    rows_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                     static_cast<std::uint32_t>(b.size())});
    // Ends are running totals within the row, not lengths: texts of 4, 3 and 0 bytes store 4, 7
    // and 7.
    std::uint32_t end = 0;
    for (std::string_view t : texts) {
        b.append(t);
        end += static_cast<std::uint32_t>(t.size());
        ends_.push_back(end);
    }
    prices_.push_back(a.price);
    rates_.push_back(a.residualRate);
    lives_.push_back(a.lifeYears);
}

// A text runs from the previous end to its own: with ends 4, 7, 7, text 1 covers bytes 4 to 7 and
// text 2 is empty. The view points into the table's block, so it must not outlive the table, and
// row is not range-checked.
std::string_view AssetTable::text(std::size_t row, Text t) const {
    const RowStart r = rows_[row];
    const std::uint32_t* ends = &ends_[row * kTexts];
    const std::uint32_t from = t == 0 ? 0 : ends[t - 1];
    return std::string_view(blocks_[r.block]).substr(r.at + from, ends[t] - from);
}

bool isAssetStatus(const std::string& status) {
    for (const char* s : kAssetStatuses)
        if (status == s) return true;
    return false;
}

namespace {

// Bound for the issued flag and for the check in DeleteAsset, so it has to equal the status text
// that open rows in issue_record carry.
const char* const kIssueOpen = "领用中";
// The issued flag as one more column; its one parameter is kIssueOpen.
const char* const kIssuedColumn =
    "EXISTS (SELECT 1 FROM issue_record i WHERE i.asset_no = asset.asset_no AND i.status = ?)";
const char* const kNoSuchAsset = "资产不存在或已被删除";

// The leading decimal integer (optional sign, digits) of a text; false when none or when it
// does not fit.
bool leadingInteger(std::string_view s, std::int64_t& out) {
    // Text after the digits is ignored, so "0012x" gives 12. out is written only on success.
    base::LeadingInteger n = base::leadingInteger(s);
    if (n.length == 0 || !n.fits || n.value == INT64_MIN) return false;
    out = n.value;
    return true;
}

// The sequence of a stored number under the year's prefix: exactly three pieces at "-" and
// an integer at the start of the third.
bool sequenceOf(const std::string& no, std::int64_t& seq) {
    // For "ZC-2024-0012" the dashes are at 2 and 7 and the rest gives 12. "ZC-2024-0012-1" has a
    // third dash and is refused, and so is a negative sequence, whose sign is a dash as well.
    std::size_t a = no.find('-');
    if (a == std::string::npos) return false;
    std::size_t b = no.find('-', a + 1);
    if (b == std::string::npos || no.find('-', b + 1) != std::string::npos) return false;
    return leadingInteger(std::string_view(no).substr(b + 1), seq);
}

// LIKE '%part%' on any of the columns. A part without LIKE's wildcards is matched by
// tb_contains instead, which picks the same rows several times faster.
void addContains(Where& w, std::initializer_list<const char*> columns, const std::string& part) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before that
    // byte. A part holding % or _ goes to LIKE, where both act as wildcards.
    const bool plain = part.find_first_of(std::string_view("%_\0", 3)) == std::string::npos;
    std::string cond = plain ? "tb_contains(?" : "(";
    for (const char* c : columns) {
        if (plain) {
            cond += ", ";
            cond += c;
        } else {
            // The opening parenthesis alone has size 1, so OR is left out before the first column
            // only.
            if (cond.size() > 1) cond += " OR ";
            cond += std::string(c) + " LIKE ?";
        }
    }
    cond += ")";
    // tb_contains takes the part once, whereas the LIKE form has one placeholder per column. The
    // count passed along keeps the values in step with them: three for the keyword search, one for
    // the owner.
    if (plain)
        w.add(cond.c_str(), part);
    else
        w.add(cond.c_str(), "%" + part + "%", static_cast<int>(columns.size()));
}

// Empty fields add no condition. A filter with no values leaves params empty, which matchesOf
// takes as the whole ledger.
Where assetWhere(const AssetFilter& f) {
    Where w;
    std::string keyword = base::trim(f.keyword);
    if (!keyword.empty()) addContains(w, {"asset_no", "name", "owner"}, keyword);
    if (!f.category.empty()) w.add("category = ?", f.category);
    if (!f.dept.empty()) w.add("dept = ?", f.dept);
    if (!f.owner.empty()) addContains(w, {"owner"}, base::trim(f.owner));
    if (!f.status.empty()) w.add("status = ?", f.status);
    // Both bounds are inclusive. The comparison is on text, which orders dates correctly only
    // while they are stored year first and with fixed width.
    if (!f.dateFrom.empty()) w.add("purchase_date >= ?", f.dateFrom);
    if (!f.dateTo.empty()) w.add("purchase_date <= ?", f.dateTo);
    return w;
}

// Reads one asset row with the issued flag after it.
Asset readListed(const Stmt& st) {
    Asset a = readAsset(st, 0);
    // Positions 0 to 15 belong to kAssetColumns, so a SELECT read through here must put
    // kIssuedColumn directly after them.
    a.issued = st.colInt(16) != 0;
    return a;
}

}  // namespace

// Changes its input as well as checking it: texts are trimmed and defaults filled in, so the
// caller must go on with the altered in. Checks stop at the first failure.
base::Status validateAsset(AssetInput& in, const std::unordered_set<std::string>& categories,
                     const std::unordered_set<std::string>& departments) {
    in.name = base::trim(in.name);
    in.category = base::trim(in.category);
    in.dept = base::trim(in.dept);
    in.owner = base::trim(in.owner);
    in.assetNo = base::trim(in.assetNo);

    if (in.name.empty()) return base::Error("请填写资产名称");
    // Counts code points, so a Chinese character counts as one although it takes three bytes in
    // UTF-8.
    if (base::codePointLength(in.name) > 60) return base::Error("资产名称不能超过 60 个字符");
    if (in.category.empty()) return base::Error("请选择资产分类");
    // An empty set turns the membership check off, so assets can be saved while no categories are
    // available. Departments work the same way.
    if (!categories.empty() && !categories.count(in.category))
        return base::Error("资产分类不存在或已停用");
    if (in.dept.empty()) return base::Error("请选择使用部门");
    if (!departments.empty() && !departments.count(in.dept))
        return base::Error("使用部门不存在或已停用");
    if (in.owner.empty()) return base::Error("请填写责任人");
    if (in.purchaseDate.empty() || !validDate(in.purchaseDate))
        return base::Error("请选择正确的采购日期");
    if (in.purchaseDate > todayText()) return base::Error("采购日期不能晚于今天");
    // Written as "not above 0" so that a NaN is refused too.
    if (!(in.price > 0)) return base::Error("采购金额需大于 0");
    if (in.status.empty()) in.status = "在用";
    if (!isAssetStatus(in.status)) return base::Error("资产状态不正确");
    // 0 stands for "not given" and becomes 5; negative values reach the range check and are
    // refused.
    if (in.lifeYears == 0) in.lifeYears = 5;
    if (in.lifeYears < 1 || in.lifeYears > 30) return base::Error("折旧年限需在 1 至 30 年之间");
    // Both comparisons are false for a NaN, so the negated form refuses it as well.
    if (!(in.residualRate >= 0 && in.residualRate <= 100))
        return base::Error("残值率需在 0 至 100 之间");
    if (base::codePointLength(in.remark) > 200) return base::Error("备注不能超过 200 个字符");
    return {};
}

std::string assetNoPrefix(int year) { return base::format("ZC-%04d-", year); }

// Four digits are a minimum, not a limit: 12 in 2024 gives ZC-2024-0012 and 12345 gives
// ZC-2024-12345. The cast matches %lld, as int64_t may be another type on some platforms.
std::string formatAssetNo(int year, std::int64_t seq) {
    return assetNoPrefix(year) + base::format("%04lld", static_cast<long long>(seq));
}

// Compares sequences as numbers, because in text order "9999" sorts after "10000". The result is
// the largest plus one: 1 for a year without assets, 8 after 3 and 7. Gaps are not filled, but
// deleting the highest number makes it available again.
base::Result<std::int64_t> nextAssetSeq(Store& s, int year) {
    auto g = s.read();
    auto st = s.db().prepare("SELECT asset_no FROM asset WHERE asset_no LIKE ?");
    if (!st) return st.error();
    st->bindAll(assetNoPrefix(year) + "%");
    std::int64_t largest = 0;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        std::int64_t seq;
        // seq is set only when sequenceOf returns true, so that call must come first. Skipping
        // INT64_MAX keeps the addition below from overflowing.
        if (sequenceOf(st->colText(0), seq) && seq > largest && seq < INT64_MAX) largest = seq;
    }
    return largest + 1;
}

// Reserves nothing: two calls without a save between them return the same number. SaveAsset calls
// this while holding a guard and nextAssetSeq takes another, so guards must be able to nest in one
// thread.
base::Result<std::string> NextAssetNo(Store& s) {
    int year = currentYear();
    auto seq = nextAssetSeq(s, year);
    if (!seq) return seq.error();
    return formatAssetNo(year, *seq);
}

namespace {

// The asset number settles ties between equal creation times. scanMatches repeats this order in
// C++, so a change here must be made there too, or filtered lists would be sorted differently.
const char* const kListOrder = " ORDER BY created_at DESC, asset_no DESC";

// The count and price sum of one filter's matches and, once known, every match in list order.
struct Matches {
    std::int64_t total = 0;
    double sum = 0;
    // While false, rowids is empty and only total and sum may be used.
    bool listed = false;
    std::vector<std::int64_t> rowids;
};

// Each value is preceded by its length, so different filters cannot share a key. Values "a" and
// "b" add "\n1:a\n1:b", whereas the single value "a\n1:b" adds "\n5:a\n1:b".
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

// SQL parameters are numbered from 1 and the vector from 0; first is the number of the filter's
// first placeholder.
void bindWhere(Stmt& st, const Where& w, int first = 1) {
    for (std::size_t i = 0; i < w.params.size(); ++i) st.bind(first + static_cast<int>(i), w.params[i]);
}

// SUM over no rows is NULL, which COALESCE turns into 0. The caller must hold the guard.
base::Status countMatches(Store& s, const Where& w, std::int64_t& total, double& sum) {
    auto st = s.db().prepare("SELECT COUNT(*), COALESCE(SUM(price), 0) FROM asset" + w.sql);
    if (!st) return st.error();
    bindWhere(*st, w);
    auto r = st->step();
    if (!r) return r.error();
    if (*r) {
        total = st->colInt(0);
        sum = st->colDouble(1);
    }
    return {};
}

// Every asset in list order, from the list-order index alone.
base::Status listEveryAsset(Store& s, Matches& m) {
    auto st = s.db().prepare(std::string("SELECT rowid FROM asset") + kListOrder);
    if (!st) return st.error();
    // total must already be set by countMatches or taken from a cached entry; here it is only a
    // size hint, replaced below by the number of rows actually read.
    m.rowids.reserve(static_cast<std::size_t>(m.total));
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        m.rowids.push_back(st->colInt(0));
    }
    m.total = static_cast<std::int64_t>(m.rowids.size());
    m.listed = true;
    return {};
}

// A filter's matches from one scan that tests every row, adding prices in scan order as SUM
// does; they are sorted here, since walking the list index instead would look up every row.
base::Status scanMatches(Store& s, const Where& w, Matches& m) {
    // The sort keys live in one arena rather than two strings per match.
    struct Key {
        // at is an offset rather than a pointer, because the arena moves as it grows. The creation
        // time starts there and the asset number follows directly after createdLen bytes.
        std::int64_t rowid;
        std::size_t at;
        std::uint32_t createdLen, noLen;
    };
    std::string arena;
    std::vector<Key> keys;
    auto st = s.db().prepare("SELECT rowid, price, created_at, asset_no FROM asset" + w.sql);
    if (!st) return st.error();
    bindWhere(*st, w);
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        m.sum += st->colDouble(1);
        std::string created = st->colText(2), no = st->colText(3);
        keys.push_back({st->colInt(0), arena.size(), static_cast<std::uint32_t>(created.size()),
                        static_cast<std::uint32_t>(no.size())});
        arena += created;
        arena += no;
    }
    // The view is taken once the arena is complete; an earlier one would dangle after the next
    // append that reallocates.
    const std::string_view all(arena);
    // Later creation times come first, then higher asset numbers. The byte-wise comparison agrees
    // with the order SQLite uses for text by default.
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
    // Without a stamp the cache is neither read nor written, and the matches are worked out
    // afresh.
    const auto stamp = s.db().contentStamp();
    std::string key = matchesKey(w);
    std::shared_ptr<const Matches> kept;
    if (stamp) kept = s.readCache().find<Matches>(key, *stamp);
    // An entry holding only count and sum is enough for the first page; a later page needs one
    // with row ids.
    if (kept && (kept->listed || firstPage)) return kept;

    // A new object is filled even when an entry was found, since other callers may still hold the
    // old one, which is shared as const.
    auto m = std::make_shared<Matches>();
    if (!w.params.empty()) {
        TB_TRY(scanMatches(s, w, *m));
    } else {
        // Reached with kept when page 1 cached the totals and a later page is now wanted: the
        // totals are reused and only the row ids are read. The result is stored under the same
        // key.
        if (kept) {
            m->total = kept->total;
            m->sum = kept->sum;
        } else {
            TB_TRY(countMatches(s, w, m->total, m->sum));
        }
        if (!firstPage) TB_TRY(listEveryAsset(s, *m));
    }
    if (stamp) s.readCache().keep<Matches>(std::move(key), *stamp, m);
    return std::shared_ptr<const Matches>(std::move(m));
}

// Appends rows until the statement has none left. It serves both a whole page and, in ListAssets,
// a single row per call.
base::Status readPage(Stmt& st, AssetListResult& out) {
    for (;;) {
        auto r = st.step();
        if (!r) return r.error();
        if (!*r) return {};
        out.items.push_back(readListed(st));
    }
}

}  // namespace

base::Result<AssetListResult> ListAssets(Store& s, const AssetFilter& f) {
    Where w = assetWhere(f);
    const std::int64_t pageSize = f.pageSize < 1 ? 20 : f.pageSize;
    const std::int64_t page = f.page < 1 ? 1 : f.page;
    // Dividing first avoids overflow in the product. Page 3 at 20 per page gives 40; a page too
    // large to multiply becomes INT64_MAX, which lies past the end and yields an empty page with
    // correct totals.
    const std::int64_t offset =
        page - 1 > INT64_MAX / pageSize ? INT64_MAX : (page - 1) * pageSize;
    const std::string select = std::string("SELECT ") + kAssetColumns + ", " + kIssuedColumn;

    AssetListResult out;
    // Held until the rows are read, so the row ids and the rows fetched by them come from one
    // stretch of holding the connection.
    auto g = s.read();
    auto m = matchesOf(s, w, offset == 0);
    if (!m) return m.error();
    const Matches& all = **m;
    out.total = all.total;
    out.sum = base::round2(all.sum);
    // The order is stated twice in this query: inside it decides which rows make the page, outside
    // it sorts them, since IN keeps no order.
    if (!all.listed) {
        // The first page of the whole ledger: the list-order index gives its row ids alone.
        auto st = s.db().prepare(select + " FROM asset WHERE rowid IN (SELECT rowid FROM asset" +
                                 kListOrder + " LIMIT ?)" + kListOrder);
        if (!st) return st.error();
        // The issued flag stands in the SELECT list, so its placeholder comes before that of
        // LIMIT.
        st->bindAll(kIssueOpen, pageSize);
        TB_TRY(readPage(*st, out));
        return out;
    }
    const auto size = static_cast<std::int64_t>(all.rowids.size());
    if (offset >= size) return out;
    // The last page may be short: with 45 matches, offset 40 and size 20, min(20, 5) ends it at
    // 45. Taking the minimum before adding also avoids overflow with a huge page size.
    const std::int64_t end = offset + std::min(pageSize, size - offset);
    auto st = s.db().prepare(select + " FROM asset WHERE rowid = ?");
    if (!st) return st.error();
    out.items.reserve(static_cast<std::size_t>(end - offset));
    for (std::int64_t i = offset; i < end; ++i) {
        // One prepared statement serves the whole page; SQLite requires a reset before new values
        // can be bound. The page order comes from this loop, not from SQL.
        st->reset();
        st->bindAll(kIssueOpen, all.rowids[static_cast<std::size_t>(i)]);
        TB_TRY(readPage(*st, out));
    }
    return out;
}

// total and sum cover all matches even when limit cuts the rows short. Row ids are not cached
// here, as the rows are read in one pass.
base::Result<AssetTable> ListAssetTable(Store& s, const AssetFilter& f, std::int64_t limit) {
    Where w = assetWhere(f);
    AssetTable out;
    auto g = s.read();
    TB_TRY(countMatches(s, w, out.total, out.sum));
    out.sum = base::round2(out.sum);
    // The clamp keeps a negative limit from turning into an enormous size_t.
    out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(out.total, limit))));
    auto st = s.db().prepare(std::string("SELECT ") + kAssetColumns + " FROM asset" + w.sql +
                             kListOrder + " LIMIT ?");
    if (!st) return st.error();
    bindWhere(*st, w);
    // The filter's values take numbers 1 to n, so LIMIT is n + 1: 4 after a keyword search through
    // LIKE on three columns.
    st->bind(1 + static_cast<int>(w.params.size()), limit);
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        out.add(readAsset(*st, 0));
    }
    return out;
}

base::Result<Asset> GetAsset(Store& s, const std::string& assetNo) {
    auto g = s.read();
    Asset a;
    {
        // The block ends the statement before loadImages runs, while the guard stays held so that
        // the row and its images belong together.
        auto st = s.db().prepare(std::string("SELECT ") + kAssetColumns + ", " + kIssuedColumn +
                                 " FROM asset WHERE asset_no = ?");
        if (!st) return st.error();
        st->bindAll(kIssueOpen, assetNo);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return base::Error(kNoSuchAsset);
        a = readListed(*st);
    }
    auto images = loadImages(s, assetNo);
    if (!images) return images.error();
    a.images = std::move(*images);
    return a;
}

// Takes the input by value because validation rewrites it and the images are moved out. An empty
// asset number after trimming means a new asset, any other an edit.
base::Result<Asset> SaveAsset(Store& s, AssetInput in) {
    auto categories = loadDict(s, kCategoryKind);
    auto departments = loadDict(s, kDepartmentKind);
    TB_TRY(validateAsset(in, categories, departments));

    bool edit = !in.assetNo.empty();
    {
        // Settled before pictures are handled: prepareImages needs the final number, and an edit
        // of an unknown asset stops before files are written for it.
        auto g = s.read();
        if (edit) {
            auto st = s.db().prepare("SELECT COUNT(*) FROM asset WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(in.assetNo);
            auto r = st->step();
            if (!r) return r.error();
            if (!*r || st->colInt(0) == 0) return base::Error("资产编号不存在，无法编辑");
        } else {
            auto no = NextAssetNo(s);
            if (!no) return no.error();
            in.assetNo = *no;
        }
    }

    // Picture files are written without holding the connection.
    auto plan = prepareImages(s, in.assetNo, std::move(in.images));
    if (!plan) return plan.error();

    {
        auto g = s.read();
        // Another call may have run while the files were written: take the rows as they are
        // now, so the transaction never keeps a row whose file another save removed.
        TB_TRY(refreshStoredImages(s, *plan));

        Db& db = s.db();
        // Declared after g, so it is destroyed first and an early return still ends it under the
        // guard.
        Tx tx(db);
        TB_TRY(tx.begun());
        // Taken once, so a new asset's creation and update times are equal and match the time
        // given to its image rows.
        std::string now = nowText();
        const double price = base::round2(in.price);
        if (edit) {
            // created_at is left out, so an edit keeps the asset's place in the list order. The
            // asset number is bound last, for the WHERE.
            auto st = db.prepare(
                "UPDATE asset SET name = ?, category = ?, model = ?, brand = ?, dept = ?, "
                "owner = ?, location = ?, purchase_date = ?, price = ?, status = ?, "
                "life_years = ?, residual_rate = ?, remark = ?, updated_at = ? "
                "WHERE asset_no = ?");
            if (!st) return base::wrap("资产保存失败", st.error());
            st->bindAll(in.name, in.category, in.model, in.brand, in.dept, in.owner, in.location,
                        in.purchaseDate, price, in.status, in.lifeYears, in.residualRate,
                        in.remark, now, in.assetNo);
            if (auto r = st->run(); !r) return base::wrap("资产保存失败", r.error());
            // Deleted by another call since the check above.
            if (db.changes() == 0) return base::Error("资产编号不存在，无法编辑");
        } else {
            auto st = db.prepare(std::string("INSERT INTO asset (") + kAssetColumns +
                                 ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            if (!st) return base::wrap("资产保存失败", st.error());
            st->bindAll(in.assetNo, in.name, in.category, in.model, in.brand, in.dept, in.owner,
                        in.location, in.purchaseDate, price, in.status, in.lifeYears,
                        in.residualRate, in.remark, now, now);
            if (auto r = st->run(); !r) return base::wrap("资产保存失败", r.error());
        }
        TB_TRY(writeImageRows(db, *plan, now));
        TB_TRY(tx.commit());
    }

    // Runs after the commit, because a failed commit would otherwise leave rows naming pictures
    // already removed.
    removeDroppedImages(s, *plan);
    // Reads the asset back rather than returning the input, so the caller gets the rounded price,
    // the times, the issued flag and the stored images.
    return GetAsset(s, in.assetNo);
}

base::Status DeleteAsset(Store& s, const std::string& assetNo) {
    std::vector<std::string> files, attached;
    {
        auto g = s.read();
        Db& db = s.db();
        {
            // An asset with an open issue record cannot be deleted. The guard taken above stays
            // held through the commit.
            auto st = db.prepare("SELECT COUNT(*) FROM issue_record WHERE asset_no = ? AND status = ?");
            if (!st) return st.error();
            st->bindAll(assetNo, kIssueOpen);
            auto r = st->step();
            if (!r) return r.error();
            if (*r && st->colInt(0) > 0) return base::Error("该资产正在领用中，请先办理归还后再删除");
        }
        // The paths must be collected before the image rows are deleted, as nothing else here
        // would name the files.
        if (auto images = loadImages(s, assetNo))
            for (const auto& im : *images) files.push_back(im.filePath);

        Tx tx(db);
        TB_TRY(tx.begun());
        {
            auto st = db.prepare("DELETE FROM asset_image WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(assetNo);
            TB_TRY(st->run());
        }
        TB_TRY(DeleteAssetExtra(db, assetNo));
        // Returns the attachment paths along with deleting their rows, so the files can be removed
        // once the commit has succeeded.
        TB_ASSIGN_OR_RETURN(attached, deleteAttachmentRows(db, assetNo));
        {
            auto st = db.prepare("DELETE FROM asset WHERE asset_no = ?");
            if (!st) return st.error();
            st->bindAll(assetNo);
            TB_TRY(st->run());
            // changes() reports on the latest statement, so it is read right after this DELETE.
            // For an unknown number the function returns before the commit and before any file is
            // touched.
            if (db.changes() == 0) return base::Error(kNoSuchAsset);
        }
        TB_TRY(tx.commit());
    }
    // The folder itself stays.
    removeImageFiles(s, files);
    removeAttachmentFiles(s, attached);
    return {};
}

}  // namespace core
