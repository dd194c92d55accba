/*
 * Turns chosen asset numbers into printable labels, first reading the assets under the lock, then
 * drawing a barcode and a QR code for each and sorting by number.
 */
#include "core/labels.h"

#include <algorithm>

#include "core/assets.h"
#include "core/store.h"
#include "core/text.h"
#include "label/symbols.h"

namespace core {

Result<std::vector<LabelData>> GenerateLabels(Store& s, const std::vector<std::string>& assetNos) {
    if (assetNos.empty()) return Error("请先选择需要打印标签的资产");

    std::vector<Asset> assets;
    {
        // Held over the whole loop, so the assets are read without another holder of the lock
        // coming in between.
        auto g = s.lock();
        for (const auto& no : assetNos) {
            auto a = GetAsset(s, no);
            if (a) assets.push_back(std::move(*a));  // unknown or unreadable: no label
        }
    }

    // Symbol images are made outside the lock: they need no SQL.
    std::vector<LabelData> labels;
    labels.reserve(assets.size());
    for (const auto& a : assets) {
        auto barcode = label::BarcodeDataURL(a.assetNo);
        // One symbol that cannot be made ends the call, so a partial batch is not returned.
        if (!barcode) return barcode.error();
        auto qr = label::QRCodeDataURL(a.assetNo);
        if (!qr) return qr.error();
        labels.push_back({a.assetNo, a.name, a.dept, a.owner, a.location, a.purchaseDate,
                          format("%.2f", a.price), std::move(*barcode), std::move(*qr)});
    }

    // Numbers compare as text: "ZC-2024-10000" comes before "ZC-2024-9999".
    std::stable_sort(labels.begin(), labels.end(),
                     [](const LabelData& x, const LabelData& y) { return x.assetNo < y.assetNo; });
    if (labels.empty()) return Error("未找到可打印标签的资产");
    return labels;
}

}  // namespace core
