/*
 * Loads and saves the two print settings together; a save checks its input before it opens the
 * write transaction, so a rejected one writes nothing.
 */
#include "core/system/print_settings.h"

#include "base/text.h"
#include "core/store/store.h"

namespace core {
namespace {

bool knownPaper(const std::string& p) { return p == "A4" || p == "A5"; }

}  // namespace

base::Result<PrintSettings> GetPrintSettings(Store& s) {
    PrintSettings out;
    auto lock = s.Read();
    TB_ASSIGN_OR_RETURN(out.orgName, s.GetSetting(kPrintOrgNameKey));
    TB_ASSIGN_OR_RETURN(std::string paper, s.GetSetting(kPrintPaperKey));
    if (knownPaper(paper)) out.paper = paper;
    return out;
}

base::Result<PrintSettings> SavePrintSettings(Store& s, PrintSettings in) {
    in.orgName = base::trim(in.orgName);
    // Counted in code points after the trim: 40 Chinese characters pass, though UTF-8 takes 120
    // bytes for them.
    if (base::codePointLength(in.orgName) > kMaxOrgNameLength) return base::Error("单位名称不能超过40个字符");
    if (!knownPaper(in.paper)) return base::Error("单据纸张无效");
    TB_TRY(base::checkShownText(in.orgName, "单位名称"));
    auto w = s.Write();
    TB_TRY(w.begun());
    // Both values share one transaction, committed only after both writes succeed.
    TB_TRY(s.SetSetting(kPrintOrgNameKey, in.orgName));
    TB_TRY(s.SetSetting(kPrintPaperKey, in.paper));
    TB_TRY(w.commit());
    return in;
}

}  // namespace core
