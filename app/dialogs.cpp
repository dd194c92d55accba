/*
 * Runs the shell's file dialogs for bound operations and turns their outcomes into results. The
 * Dialogs object is taken from the shell context on each call, and its answer passes one check
 * that turns a blank path into an error of kind kCancelledKind, so a caller stops at its early
 * return when the user cancels. The Excel variants add titles and filters, and the saving one also
 * settles the extension.
 */
#include "app/dialogs.h"

#include "app/app.h"
#include "base/extension.h"
#include "base/text.h"

namespace app {

const char* const kCancelledMessage = "已取消操作";
const char* const kCancelledKind = "cancelled";
const char* const kNoDialogsMessage = "当前环境不支持文件对话框";

namespace {

base::Result<std::shared_ptr<Dialogs>> dialogsOf(const App& app) {
    auto ctx = app.context();
    if (!ctx || !ctx->dialogs) return base::Error(kNoDialogsMessage);
    return ctx->dialogs;
}

// Trimming only decides whether the path is blank: "  " counts as cancelled, while " a.xlsx" is
// returned with its space.
base::Result<std::string> chosen(base::Result<std::string> path) {
    if (!path) return path.error();
    if (base::trim(*path).empty()) return base::Error(kCancelledMessage).setKind(kCancelledKind);
    return path;
}

}  // namespace

base::Result<std::string> askSavePath(const App& app, const std::string& defaultName,
                                      const std::string& title, const std::vector<FileFilter>& filters) {
    TB_ASSIGN_OR_RETURN(auto d, dialogsOf(app));
    return chosen(d->saveFile(defaultName, title, filters));
}

base::Result<std::string> askOpenPath(const App& app, const std::string& title,
                                      const std::vector<FileFilter>& filters) {
    TB_ASSIGN_OR_RETURN(auto d, dialogsOf(app));
    return chosen(d->openFile(title, filters));
}

std::string countTarget(std::size_t n) { return base::format("%lld 条", static_cast<long long>(n)); }

base::Result<std::string> saveExcelPath(const App& app, const std::string& defaultName) {
    TB_ASSIGN_OR_RETURN(std::string path,
                        askSavePath(app, defaultName, "保存 Excel 文件", {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}}));
    return base::withExtension(path, ".xlsx");
}

base::Result<std::string> openExcelPath(const App& app) {
    return askOpenPath(app, "选择 Excel 文件",
                       {{"Excel 工作簿 (*.xlsx;*.xls)", "*.xlsx;*.xls"}, {"CSV 文件 (*.csv)", "*.csv"}});
}

}  // namespace app
