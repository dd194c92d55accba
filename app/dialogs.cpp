#include "app/dialogs.h"

#include "app/app.h"
#include "base/extension.h"
#include "base/text.h"

namespace app {

const char* const kCancelledMessage = "已取消操作";
const char* const kNoDialogsMessage = "当前环境不支持文件对话框";

namespace {

base::Result<std::shared_ptr<Dialogs>> dialogsOf(const App& app) {
    auto ctx = app.context();
    if (!ctx || !ctx->dialogs) return base::Error(kNoDialogsMessage);
    return ctx->dialogs;
}

}  // namespace

base::Result<std::string> saveExcelPath(const App& app, const std::string& defaultName) {
    TB_ASSIGN_OR_RETURN(auto d, dialogsOf(app));
    TB_ASSIGN_OR_RETURN(std::string path, d->saveFile(defaultName, "保存 Excel 文件",
                                                      {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}}));
    if (base::trim(path).empty()) return base::Error(kCancelledMessage);
    return base::withExtension(path, ".xlsx");
}

base::Result<std::string> openExcelPath(const App& app) {
    TB_ASSIGN_OR_RETURN(auto d, dialogsOf(app));
    TB_ASSIGN_OR_RETURN(std::string path,
                        d->openFile("选择 Excel 文件", {{"Excel 工作簿 (*.xlsx;*.xls)", "*.xlsx;*.xls"},
                                                            {"CSV 文件 (*.csv)", "*.csv"}}));
    if (base::trim(path).empty()) return base::Error(kCancelledMessage);
    return path;
}

}  // namespace app
