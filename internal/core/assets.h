// The asset ledger: records, validation, numbering, listing, saving, deleting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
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

}  // namespace core

namespace core {

// The asset columns in Asset field order, for "SELECT " + kAssetColumns + " FROM asset …";
// readAsset reads them starting at column `first` (images stay null, issued false).
extern const char* const kAssetColumns;
class Stmt;
Asset readAsset(const Stmt& st, int first = 0);

}  // namespace core
