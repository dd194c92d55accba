// What every printed slip carries besides its own data: the organisation's name in the title
// and the paper the slips are laid out for. Kept in the setting table.
#pragma once

#include <string>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

// paper: "A4" (A4 portrait) or "A5" (A5 landscape).
struct PrintSettings {
    std::string orgName;
    std::string paper = "A4";
};
TB_RECORD_JSON(PrintSettings, orgName, paper)

inline constexpr const char* kPrintOrgNameKey = "print.orgName";
inline constexpr const char* kPrintPaperKey = "print.paper";
inline constexpr std::size_t kMaxOrgNameLength = 40;

// Missing or unknown stored values read as the defaults (no name, A4).
base::Result<PrintSettings> GetPrintSettings(Store& s);

// The name is trimmed, at most 40 characters ("单位名称不能超过40个字符"); the paper is "A4"
// or "A5" ("单据纸张无效"). Answers what was stored.
base::Result<PrintSettings> SavePrintSettings(Store& s, PrintSettings in);

}  // namespace core
