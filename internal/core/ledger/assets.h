// The asset ledger: records, validation, numbering, reading one asset, saving, deleting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/store/columns.h"
#include "core/store/json.h"
#include "core/store/schema.h"

namespace core {

// Purchase amounts above this are refused: beyond it a double no longer keeps cents exactly
// with room for the sums of a ledger.
inline constexpr double kMaxPrice = 999999999999.99;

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

// What an asset is as the user enters it: the fields a stored asset and an input share.
struct AssetFields {
    std::string assetNo, name, category, model, brand, dept, owner, location, purchaseDate;
    double price = 0;
    std::string status;
    int lifeYears = 0;
    double residualRate = 0;
    std::string remark;
};

struct Asset : AssetFields {
    std::string createdAt, updatedAt;
    std::optional<std::vector<AssetImage>> images;  // null in lists, an array from GetAsset
    bool issued = false;
};
TB_RECORD_JSON(Asset, assetNo, name, category, model, brand, dept, owner, location, purchaseDate,
               price, status, lifeYears, residualRate, remark, createdAt, updatedAt, images, issued)

struct AssetInput : AssetFields {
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

}  // namespace core

namespace core {

// The asset columns in Asset field order, for kAssetColumns.select(" FROM asset …") and
// kAssetColumns.read (images stay null, issued false); their list() names them for an INSERT.
inline constexpr auto kAssetColumns = columns<Asset>(
    "asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, status, "
    "life_years, residual_rate, remark, created_at, updated_at",
    [](Asset& a) {
        return std::tie(a.assetNo, a.name, a.category, a.model, a.brand, a.dept, a.owner, a.location,
                        a.purchaseDate, a.price, a.status, a.lifeYears, a.residualRate, a.remark, a.createdAt,
                        a.updatedAt);
    });
// The issued flag as a column of "FROM asset"; its one parameter is kIssueOpen.
inline constexpr const char* kIssuedColumn =
    "EXISTS (SELECT 1 FROM issue_record i WHERE i.asset_no = asset.asset_no AND i.status = ?)";
// The asset columns and the issued flag after them.
inline constexpr auto kListedColumns = columns<Asset>(
    {kAssetColumns.parts[0], kIssuedColumn},
    [](Asset& a) {
        return std::tuple_cat(kAssetColumns.fields(a), std::tie(a.issued));
    });

// The answer for a number no asset has.
inline const char* const kNoSuchAsset = "资产不存在或已被删除";

// The four asset statuses, in display order.
inline const char* const kAssetStatuses[] = {kAssetInUse, kAssetIdle, kAssetRepair, kAssetScrapped};
bool isAssetStatus(const std::string& status);

// Trims name, category, dept, owner and assetNo in the record, writes the defaults (status
// "在用" when empty, life 5 years when 0) into it, then runs the ledger checks in their fixed
// order and gives the first failure; after them, the name, model, brand, owner and location
// are refused as base::checkShownText says. An empty name set lets any non-empty name pass.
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

// Listing: core/ledger/asset_listing.h; the export's compact rows: core/ledger/asset_table.h.
// The stored row of exactly this number, without its issued flag and pictures; an unknown
// number: "资产不存在". REQUIRES: the connection lock is held.
base::Result<Asset> findAsset(Store& s, const std::string& assetNo);
// "资产不存在" unless an asset has exactly this number. REQUIRES: the connection lock is held.
base::Status checkAssetExists(Db& db, const std::string& assetNo);
// The asset with exactly this number, its issued flag and its pictures.
base::Result<Asset> GetAsset(Store& s, const std::string& assetNo);
// Creates (empty assetNo) or edits an asset with its pictures; gives it as read back after
// the commit. The pictures are written before the transaction, without the connection; the
// dictionary checks run again inside it, against the entries as they are when it writes.
base::Result<Asset> SaveAsset(Store& s, AssetInput in);
// Deletes an asset that is not out on issue (decided inside the transaction that deletes),
// its picture rows and then its picture files.
base::Status DeleteAsset(Store& s, const std::string& assetNo);

}  // namespace core
