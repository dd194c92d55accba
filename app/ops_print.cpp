// Printing: the organisation name and paper of the slips, and the barcode of a document
// number on a slip.
#include "app/bound.h"
#include "core/system/print_settings.h"
#include "label/symbols.h"

namespace app {

void registerPrintOps(Registry& r, App& app) {
    // Every user prints, so every user reads them.
    r.add("GetPrintSettings", [&app](const Args&) {
        return guarded(app, Guard::Login, [](const Guarded& g) { return core::GetPrintSettings(*g.store); });
    });

    r.add("SavePrintSettings", [&app](const Args& a) {
        auto in = a.rec<core::PrintSettings>(0);
        return logged(
            app, Guard::Admin, [&](const Guarded& g) { return core::SavePrintSettings(*g.store, in); },
            [](const core::PrintSettings& s) {
                return LogEntry{"修改打印设置", (s.orgName.empty() ? std::string("（无单位名称）") : s.orgName) +
                                                  "，" + (s.paper == "A5" ? "A5 横向" : "A4 纵向")};
            },
            Answer::Result);
    });

    r.add("GenerateDocumentBarcode", [&app](const Args& a) {
        std::string text = a.str(0);
        return guarded(app, Guard::Login, [&](const Guarded&) { return label::DocumentBarcodeDataURL(text); });
    });
}

}  // namespace app
