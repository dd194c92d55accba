// The two name dictionaries, categories and departments.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct OptionItem {
    std::int64_t id = 0;
    std::string name;
    int sort = 0;
    bool enabled = false;
};
TB_RECORD_JSON(OptionItem, id, name, sort, enabled)

struct OptionInput {
    std::int64_t id = 0;
    std::string name;
    bool enabled = false;
};
TB_RECORD_JSON(OptionInput, id, name, enabled)

inline const char* const kCategoryKind = "category";
inline const char* const kDepartmentKind = "department";

// Every entry of the kind's dictionary, ordered by sort, then id.
base::Result<std::vector<OptionItem>> Options(Store& s, const std::string& kind);
base::Status SaveOption(Store& s, const std::string& kind, const OptionInput& in);
base::Status DeleteOption(Store& s, const std::string& kind, std::int64_t id);
// Names of the enabled entries; never fails (a failed query gives an empty set).
std::unordered_set<std::string> loadDict(Store& s, const std::string& kind);

}  // namespace core
