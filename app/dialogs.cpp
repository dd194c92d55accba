#include "app/dialogs.h"

#include "app/app.h"
#include "core/text.h"

namespace app {

const char* const kCancelledMessage = "已取消操作";
const char* const kNoDialogsMessage = "当前环境不支持文件对话框";

namespace {

core::Result<std::shared_ptr<Dialogs>> dialogsOf(const App& app) {
    auto ctx = app.context();
    if (!ctx || !ctx->dialogs) return core::Error(kNoDialogsMessage);
    return ctx->dialogs;
}

bool endsWithXlsx(const std::string& path) {
    static const std::string ext = ".xlsx";
    std::string lower = core::asciiLower(path);
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

core::Result<std::string> saveExcelPath(const App& app, const std::string& defaultName) {
    auto d = dialogsOf(app);
    if (!d) return d.error();
    auto path = (*d)->saveFile(defaultName, "保存 Excel 文件",
                               {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}});
    if (!path) return path.error();
    if (core::trim(*path).empty()) return core::Error(kCancelledMessage);
    if (endsWithXlsx(*path)) return *path;
    return *path + ".xlsx";
}

core::Result<std::string> openExcelPath(const App& app) {
    auto d = dialogsOf(app);
    if (!d) return d.error();
    auto path = (*d)->openFile("选择 Excel 文件", {{"Excel 工作簿 (*.xlsx, *.xls)", "*.xlsx;*.xls"}});
    if (!path) return path.error();
    if (core::trim(*path).empty()) return core::Error(kCancelledMessage);
    return *path;
}

}  // namespace app
