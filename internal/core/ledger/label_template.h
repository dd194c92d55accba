// The one label print template, kept as JSON under the setting key "label_template".
#pragma once

#include <string>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct LabelTemplate {
    double width = 50;
    double height = 30;
    int fontSize = 9;
    bool showName = true;
    bool showDept = true;
    bool showOwner = false;
    bool showPrice = false;
    bool showDate = true;
    std::string title = "栖簿安 Tallowbrook";
};
TB_RECORD_JSON(LabelTemplate, width, height, fontSize, showName, showDept, showOwner, showPrice,
               showDate, title)

inline const LabelTemplate DefaultLabelTemplate{};
inline const char* const kLabelTemplateKey = "label_template";

// The stored template over the defaults; a missing or damaged text gives the defaults.
// On a failed read the defaults come back together with the error.
struct LabelTemplateRead {
    LabelTemplate tpl;
    base::Status status;
};
LabelTemplateRead GetLabelTemplate(Store& s);

base::Status SaveLabelTemplate(Store& s, LabelTemplate t);

}  // namespace core
