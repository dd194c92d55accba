// Disposals: scrapping an asset or transferring it to another department (table disposal).
// Each disposal is written together with the change to the asset row, in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/columns.h"
#include "core/store/json.h"

namespace core {

class Store;

inline const char* const kDisposalScrap = "报废";
inline const char* const kDisposalTransfer = "调拨";

struct Disposal {
    std::int64_t id = 0;
    std::string disposalNo, assetNo, assetName, type, fromDept, toDept, fromOwner, toOwner,
        fromLocation, toLocation, reason, approver, disposalDate, status, createdAt;
};
TB_RECORD_JSON(Disposal, id, disposalNo, assetNo, assetName, type, fromDept, toDept, fromOwner,
               toOwner, fromLocation, toLocation, reason, approver, disposalDate, status,
               createdAt)

// The Disposal columns of kDisposalFrom, in field order.
inline constexpr auto kDisposalColumns = columns<Disposal>(
    "d.id, d.disposal_no, d.asset_no, COALESCE(a.name, ''), d.type, d.from_dept, d.to_dept, d.from_owner, "
    "d.to_owner, d.from_location, d.to_location, d.reason, d.approver, d.disposal_date, d.status, "
    "d.created_at",
    [](Disposal& d) {
        return std::tie(d.id, d.disposalNo, d.assetNo, d.assetName, d.type, d.fromDept, d.toDept, d.fromOwner,
                        d.toOwner, d.fromLocation, d.toLocation, d.reason, d.approver, d.disposalDate,
                        d.status, d.createdAt);
    });
inline const char* const kDisposalFrom = " FROM disposal d LEFT JOIN asset a ON a.asset_no = d.asset_no";

struct DisposalInput {
    std::string type, assetNo, reason, approver, disposalDate, toDept, toOwner, toLocation;
};
TB_RECORD_JSON(DisposalInput, type, assetNo, reason, approver, disposalDate, toDept, toOwner,
               toLocation)

struct DisposalFilter {
    std::string keyword, type, dateFrom, dateTo;
};
TB_RECORD_JSON(DisposalFilter, keyword, type, dateFrom, dateTo)

// Every matching disposal, newest disposal date first (also what the export writes).
base::Result<std::vector<Disposal>> ListDisposals(Store& s, const DisposalFilter& f);
base::Result<Disposal> CreateDisposal(Store& s, const DisposalInput& in);

// "CZ-" + year + "-" + next sequence of the current local year.
base::Result<std::string> nextDisposalNo(Store& s);

}  // namespace core
