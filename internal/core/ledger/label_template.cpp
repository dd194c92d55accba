#include "core/ledger/label_template.h"

#include "core/store/store.h"
#include "base/text.h"

namespace core {

namespace {

// Decodes the stored text over `t`. Keys the record lacks are ignored, a null keeps the
// value; a value of the wrong kind (text for a number, a fraction for the font size, a
// number for a switch) makes the whole text undecodable.
bool decodeTemplate(const std::string& text, LabelTemplate& t) {
    // The program writes nine keys; a restored backup may hold anything, and every label
    // reads this text.
    constexpr JsonLimits kTemplateJsonLimits{8, 10000};
    Json j = parseJson(text, kTemplateJsonLimits);
    if (j.is_discarded()) return false;
    if (j.is_null()) return true;
    if (!j.is_object()) return false;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const Json& v = it.value();
        if (v.is_null()) continue;
        auto number = [&](double& out) {
            if (!v.is_number()) return false;
            out = v.get<double>();
            return true;
        };
        auto flag = [&](bool& out) {
            if (!v.is_boolean()) return false;
            out = v.get<bool>();
            return true;
        };
        bool good = true;
        if (k == "width") good = number(t.width);
        else if (k == "height") good = number(t.height);
        else if (k == "fontSize") {
            if (v.is_number_unsigned()) {
                good = v.get<std::uint64_t>() <= 2147483647u;
                if (good) t.fontSize = static_cast<int>(v.get<std::uint64_t>());
            } else if (v.is_number_integer()) {
                std::int64_t n = v.get<std::int64_t>();
                good = n >= -2147483648LL && n <= 2147483647LL;
                if (good) t.fontSize = static_cast<int>(n);
            } else {
                good = false;
            }
        } else if (k == "showName") good = flag(t.showName);
        else if (k == "showDept") good = flag(t.showDept);
        else if (k == "showOwner") good = flag(t.showOwner);
        else if (k == "showPrice") good = flag(t.showPrice);
        else if (k == "showDate") good = flag(t.showDate);
        else if (k == "title") {
            good = v.is_string();
            if (good) t.title = v.get<std::string>();
        }
        if (!good) return false;
    }
    return true;
}

}  // namespace

LabelTemplateRead GetLabelTemplate(Store& s) {
    auto text = s.GetSetting(kLabelTemplateKey);
    if (!text) return {DefaultLabelTemplate, text.error()};
    if (text->empty()) return {DefaultLabelTemplate, {}};
    LabelTemplate t = DefaultLabelTemplate;
    // A damaged text never blocks the user: the defaults stand in for it, not a half-read copy.
    if (!decodeTemplate(*text, t)) return {DefaultLabelTemplate, {}};
    return {t, {}};
}

base::Status SaveLabelTemplate(Store& s, LabelTemplate t) {
    if (t.width < 20 || t.width > 200 || t.height < 15 || t.height > 150)
        return base::Error("标签宽高需在合理范围内（宽度 20-200mm，高度 15-150mm）");
    if (t.fontSize < 6 || t.fontSize > 24) return base::Error("字号需在 6 至 24 之间");
    if (base::trim(t.title).empty()) t.title = DefaultLabelTemplate.title;
    return s.SetSetting(kLabelTemplateKey, mustJSON(t));
}

}  // namespace core
