// Disposals: scrapping an asset or transferring it to another department (table disposal).
// Each disposal is written together with the change to the asset row, in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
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
