#include "core/assets.h"

#include "core/db.h"
#include "core/store.h"

namespace core {

const char* const kAssetColumns =
    "asset_no, name, category, model, brand, dept, owner, location, purchase_date, price, "
    "status, life_years, residual_rate, remark, created_at, updated_at";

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

}  // namespace core
