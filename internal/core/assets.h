// The asset ledger: records, validation, numbering, listing, saving, deleting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/json.h"

namespace core {

class Store;

struct AssetImage {
    std::int64_t id = 0;
    std::string assetNo, filePath;
    int sort = 0;
    std::string createdAt;
};
TB_RECORD_JSON(AssetImage, id, assetNo, filePath, sort, createdAt)

struct ImageInput {
    std::string path, fileName, data;
};
TB_RECORD_JSON(ImageInput, path, fileName, data)

struct Asset {
    std::string assetNo, name, category, model, brand, dept, owner, location, purchaseDate;
    double price = 0;
    std::string status;
    int lifeYears = 0;
    double residualRate = 0;
    std::string remark, createdAt, updatedAt;
    std::optional<std::vector<AssetImage>> images;  // null in lists, an array from GetAsset
    bool issued = false;
};
TB_RECORD_JSON(Asset, assetNo, name, category, model, brand, dept, owner, location, purchaseDate,
               price, status, lifeYears, residualRate, remark, createdAt, updatedAt, images, issued)

struct AssetInput {
    std::string assetNo, name, category, model, brand, dept, owner, location, purchaseDate;
    double price = 0;
    std::string status;
    int lifeYears = 0;
    double residualRate = 0;
    std::string remark;
    std::vector<ImageInput> images;
    int row = 0;  // worksheet row of an imported row; never crosses the bridge
};
TB_RECORD_JSON(AssetInput, assetNo, name, category, model, brand, dept, owner, location,
               purchaseDate, price, status, lifeYears, residualRate, remark, images)

struct AssetFilter {
    std::string keyword, category, dept, owner, status, dateFrom, dateTo;
    int page = 0, pageSize = 0;
};
TB_RECORD_JSON(AssetFilter, keyword, category, dept, owner, status, dateFrom, dateTo, page,
               pageSize)

struct AssetListResult {
    std::vector<Asset> items;
    std::int64_t total = 0;
    double sum = 0;
};
TB_RECORD_JSON(AssetListResult, items, total, sum)

// Ledger rows held compactly for an export: the texts the workbook shows, of every row, in
// a few large blocks with per-row offsets, and the numbers as numbers. A record of 16 strings
// per asset would take several times the room.
class AssetTable {
public:
    enum Text : int { AssetNo, Name, Category, Model, Brand, Dept, Owner, Location, PurchaseDate,
                      Status, Remark, kTexts };

    // Of records already read, in their order (total and sum stay 0).
    static AssetTable of(const std::vector<Asset>& assets);

    void reserve(std::size_t rows);
    void add(const Asset& a);

    std::size_t size() const { return rows_.size(); }
    std::string_view text(std::size_t row, Text t) const;
    double price(std::size_t row) const { return prices_[row]; }
    int lifeYears(std::size_t row) const { return lives_[row]; }
    double residualRate(std::size_t row) const { return rates_[row]; }

    // As in AssetListResult: the count and price sum of every match, not only of the rows.
    std::int64_t total = 0;
    double sum = 0;

private:
    struct RowStart {
        std::uint32_t block, at;
    };
    std::vector<std::string> blocks_;  // each filled only up to the room reserved for it
    std::vector<RowStart> rows_;
    std::vector<std::uint32_t> ends_;  // kTexts per row, each from the row's start
    std::vector<double> prices_, rates_;
    std::vector<std::int32_t> lives_;
};

}  // namespace core

namespace core {

// The asset columns in Asset field order, for "SELECT " + kAssetColumns + " FROM asset …";
// readAsset reads them starting at column `first` (images stay null, issued false).
extern const char* const kAssetColumns;
class Stmt;
Asset readAsset(const Stmt& st, int first = 0);

// The four asset statuses, in display order.
inline const char* const kAssetStatuses[] = {"在用", "闲置", "维修", "报废"};
bool isAssetStatus(const std::string& status);

// Trims name, category, dept, owner and assetNo in the record, writes the defaults (status
// "在用" when empty, life 5 years when 0) into it, then runs the ledger checks in their fixed
// order and gives the first failure. An empty name set lets any non-empty name pass.
// Purchase dates are checked against todayText(). No SQL: the caller loads both sets with
// loadDict before anything else.
base::Status validateAsset(AssetInput& in, const std::unordered_set<std::string>& categories,
                     const std::unordered_set<std::string>& departments);

// "ZC-" + year + "-".
std::string assetNoPrefix(int year);
// The prefix of the year + seq written with at least four digits.
std::string formatAssetNo(int year, std::int64_t seq);
// One more than the largest sequence among the stored numbers "ZC-<year>-<n>…" (exactly three
// pieces at "-", n the leading integer of the third; others are ignored), 1 when none. An
// import numbering many rows takes this once and counts up with formatAssetNo.
base::Result<std::int64_t> nextAssetSeq(Store& s, int year);
// The number a new asset would get now; reserves nothing.
base::Result<std::string> NextAssetNo(Store& s);

// One page of the ledger with the count and price sum of every matching asset; images stay
// null, issued is set per row.
base::Result<AssetListResult> ListAssets(Store& s, const AssetFilter& f);
// The first `limit` matches of the filter in list order (its page and page size are not
// used), read in one pass, with the count and price sum of every match; no issued flags or
// pictures.
base::Result<AssetTable> ListAssetTable(Store& s, const AssetFilter& f, std::int64_t limit);
// The asset with exactly this number, its issued flag and its pictures.
base::Result<Asset> GetAsset(Store& s, const std::string& assetNo);
// Creates (empty assetNo) or edits an asset with its pictures; gives it as read back after
// the commit.
base::Result<Asset> SaveAsset(Store& s, AssetInput in);
// Deletes an asset that is not out on issue, its picture rows and then its picture files.
base::Status DeleteAsset(Store& s, const std::string& assetNo);

}  // namespace core
