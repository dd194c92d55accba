/*
 * Keeps the label layout as one JSON text under a single settings key. Reading lays the stored
 * keys over the defaults; saving checks the ranges and replaces the whole text.
 */
#include "core/label_template.h"

#include "core/store.h"
#include "core/text.h"

namespace core {

LabelTemplateRead GetLabelTemplate(Store& s) {
    auto text = s.GetSetting(kLabelTemplateKey);
    // A failed read still hands back a usable template, with the error beside it.
    if (!text) return {DefaultLabelTemplate, text.error()};
    if (text->empty()) return {DefaultLabelTemplate, {}};
    // A value of the wrong type throws after earlier keys were already set; filling a copy lets
    // the catch return the plain defaults, not a half-read mix.
    LabelTemplate t = DefaultLabelTemplate;
    try {
        auto j = Json::parse(*text);
        if (!j.is_object()) return {DefaultLabelTemplate, {}};
        // Keys missing from the stored text keep their defaults.
        for (auto it = j.begin(); it != j.end(); ++it) {
            const auto& k = it.key();
            const auto& v = it.value();
            // Converting null to a number, bool or string throws, which would discard the other
            // keys too.
            if (v.is_null()) continue;
            if (k == "width") v.get_to(t.width);
            else if (k == "height") v.get_to(t.height);
            else if (k == "fontSize") v.get_to(t.fontSize);
            else if (k == "showName") v.get_to(t.showName);
            else if (k == "showDept") v.get_to(t.showDept);
            else if (k == "showOwner") v.get_to(t.showOwner);
            else if (k == "showPrice") v.get_to(t.showPrice);
            else if (k == "showDate") v.get_to(t.showDate);
            else if (k == "title") v.get_to(t.title);
        }
    } catch (...) {
        return {DefaultLabelTemplate, {}};
    }
    return {t, {}};
}

Status SaveLabelTemplate(Store& s, LabelTemplate t) {
    // Both ends are allowed: a width of 20 or 200 passes.
    if (t.width < 20 || t.width > 200 || t.height < 15 || t.height > 150)
        return Error("标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）");
    if (t.fontSize < 6 || t.fontSize > 24) return Error("字号需在 6 至 24 之间");
    if (trim(t.title).empty()) t.title = DefaultLabelTemplate.title;
    return s.SetSetting(kLabelTemplateKey, mustJSON(t));
}

}  // namespace core
