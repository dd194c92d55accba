// Issue and return: handing an asset out to a person and taking it back (table issue_record).
// An asset is out exactly while one of its records has status "领用中"; the asset row itself is
// never changed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ledger/assets.h"
#include "base/error.h"
#include "core/store/columns.h"
#include "core/store/json.h"
#include "core/store/schema.h"

namespace core {

class Store;

struct IssueRecord {
    std::int64_t id = 0;
    std::string issueNo, assetNo, assetName, userName, dept, issueDate, returnDate, condition,
        status, remark, createdAt;
};
TB_RECORD_JSON(IssueRecord, id, issueNo, assetNo, assetName, userName, dept, issueDate,
               returnDate, condition, status, remark, createdAt)

struct IssueInput {
    std::string assetNo, userName, dept, issueDate, remark;
};
TB_RECORD_JSON(IssueInput, assetNo, userName, dept, issueDate, remark)

struct IssueFilter {
    std::string keyword, userName, dept, status, dateFrom, dateTo;
    int page = 0, pageSize = 0;
};
TB_RECORD_JSON(IssueFilter, keyword, userName, dept, status, dateFrom, dateTo, page, pageSize)

struct IssueListResult {
    std::vector<IssueRecord> items;
    std::int64_t total = 0;
};
TB_RECORD_JSON(IssueListResult, items, total)

struct ReturnInput {
    std::int64_t recordId = 0;
    std::string returnDate, condition, remark;
};
TB_RECORD_JSON(ReturnInput, recordId, returnDate, condition, remark)

// A batch issue: the fields of IssueInput for a list of assets.
struct IssuesInput {
    std::vector<std::string> assetNos;
    std::string userName, dept, issueDate, remark;
};
TB_RECORD_JSON(IssuesInput, assetNos, userName, dept, issueDate, remark)

// A batch return: the fields of ReturnInput for the open issues of a list of assets.
struct ReturnsInput {
    std::vector<std::string> assetNos;
    std::string returnDate, condition, remark;
};
TB_RECORD_JSON(ReturnsInput, assetNos, returnDate, condition, remark)

// One page of issue records, newest issue date first; total counts every match. The export
// asks for page 1 with a page size large enough for all rows.
base::Result<IssueListResult> ListIssues(Store& s, const IssueFilter& f);
// Assets in use with no open issue, by asset number, optionally matching the keyword.
base::Result<std::vector<Asset>> AvailableAssets(Store& s, const std::string& keyword);
// Every open issue, newest issue date first.
base::Result<std::vector<IssueRecord>> IssuedAssets(Store& s);
// The asset number is matched as a scanned code is (core/ledger/asset_codes.h) and the record keeps
// the asset's own number. Besides the checks of the ledger, an asset with an open repair order
// is refused: "该资产正在维修中，不能领用".
base::Result<IssueRecord> CreateIssue(Store& s, const IssueInput& in);
base::Result<IssueRecord> ReturnIssue(Store& s, const ReturnInput& in);

// All or nothing, in one transaction: every asset gets the record (and number) CreateIssue
// would give it, in the order sent. The shared fields are checked first with CreateIssue's
// messages; then the first asset refused refuses the batch with "资产 {assetNo}：" and
// CreateIssue's message, and no number is used up. An empty list or a blank number:
// "请选择领用资产"; an asset named twice (in any letter case): "资产 {assetNo}：在本批中重复出现".
base::Result<std::vector<IssueRecord>> CreateIssues(Store& s, const IssuesInput& in);
// The same for returns, numbers matched as CreateIssue matches them: each asset's open issue
// record is returned as ReturnIssue would. No such asset: "资产不存在或已被删除"; an asset not
// out: "该资产当前未领用". An empty list or a blank number: "请选择需要归还的资产".
base::Result<std::vector<IssueRecord>> ReturnIssues(Store& s, const ReturnsInput& in);

// "LY-" + year + "-" + next sequence of the current local year.
base::Result<std::string> nextIssueNo(Store& s);

// The IssueRecord columns of "issue_record r LEFT JOIN asset a", in field order.
inline constexpr auto kIssueColumns = columns<IssueRecord>(
    "r.id, r.issue_no, r.asset_no, COALESCE(a.name, ''), r.user_name, r.dept, r.issue_date, r.return_date, "
    "r.condition, r.status, r.remark, r.created_at",
    [](IssueRecord& r) {
        return std::tie(r.id, r.issueNo, r.assetNo, r.assetName, r.userName, r.dept, r.issueDate,
                        r.returnDate, r.condition, r.status, r.remark, r.createdAt);
    });
// What they are read from.
inline const char* const kIssueFrom = " FROM issue_record r LEFT JOIN asset a ON a.asset_no = r.asset_no";

}  // namespace core
