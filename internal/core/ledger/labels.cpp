#include "core/ledger/labels.h"

#include <algorithm>

#include "core/ledger/assets.h"
#include "core/store/db.h"
#include "core/store/store.h"
#include "base/text.h"
#include "label/symbols.h"

namespace core {

base::Result<std::vector<LabelData>> GenerateLabels(Store& s, const std::vector<std::string>& assetNos) {
    if (assetNos.empty()) return base::Error("请先选择需要打印标签的资产");

    // The fields a label shows, by exact number with one statement prepared once (a label
    // needs neither the pictures nor the issued flag that GetAsset reads as well).
    std::vector<Asset> assets;
    assets.reserve(assetNos.size());
    {
        auto g = s.Read();
        auto st = s.Database().prepare(
            "SELECT asset_no, name, dept, owner, location, purchase_date, price FROM asset "
            "WHERE asset_no = ?");
        // A statement that cannot be prepared reads nothing, like a number that names nothing.
        for (std::size_t i = 0; st && i < assetNos.size(); ++i) {
            const std::string& no = assetNos[i];
            st->reset();
            st->bindAll(no);
            auto r = st->step();
            if (!r || !*r) continue;  // unknown or unreadable: no label
            Asset a;
            a.assetNo = st->colText(0);
            a.name = st->colText(1);
            a.dept = st->colText(2);
            a.owner = st->colText(3);
            a.location = st->colText(4);
            a.purchaseDate = st->colText(5);
            a.price = st->colDouble(6);
            assets.push_back(std::move(a));
        }
    }

    // Symbol images are made outside the lock: they need no SQL.
    std::vector<LabelData> labels;
    labels.reserve(assets.size());
    for (const auto& a : assets) {
        TB_ASSIGN_OR_RETURN(auto barcode, label::BarcodeDataURL(a.assetNo));
        TB_ASSIGN_OR_RETURN(auto qr, label::QRCodeDataURL(a.assetNo));
        labels.push_back({a.assetNo, a.name, a.dept, a.owner, a.location, a.purchaseDate,
                          base::format("%.2f", a.price), std::move(barcode), std::move(qr)});
    }

    std::stable_sort(labels.begin(), labels.end(),
                     [](const LabelData& x, const LabelData& y) { return x.assetNo < y.assetNo; });
    if (labels.empty()) return base::Error("未找到可打印标签的资产");
    return labels;
}

}  // namespace core
