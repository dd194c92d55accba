// Printable label data: an asset's fields with a Code 128 and a QR Code of its number.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct LabelData {
    std::string assetNo, name, dept, owner, location, purchaseDate;
    std::string priceText;        // price with exactly two decimals, "6999.00"
    std::string barcode, qrCode;  // PNG data URLs
};
TB_RECORD_JSON(LabelData, assetNo, name, dept, owner, location, purchaseDate, priceText, barcode,
               qrCode)

// One label per number that names an asset (others are skipped), sorted by asset number byte
// by byte, equal numbers in the order received. A symbol that cannot be made fails the call.
base::Result<std::vector<LabelData>> GenerateLabels(Store& s, const std::vector<std::string>& assetNos);

}  // namespace core
