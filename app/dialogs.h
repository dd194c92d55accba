// The two file-dialog steps of the application: where to save an exported workbook and
// which workbook to import. Both go through the shell context's Dialogs.
#pragma once

#include <string>

#include "base/error.h"

namespace app {

class App;

extern const char* const kCancelledMessage;  // "已取消操作"; the page ignores it
extern const char* const kNoDialogsMessage;  // "当前环境不支持文件对话框"

// Asks where to save, proposing `defaultName`. Gives the chosen path, with ".xlsx" appended
// unless it already ends with it in any letter case.
base::Result<std::string> saveExcelPath(const App& app, const std::string& defaultName);

// Asks for a workbook to open. Gives the chosen path unchanged.
base::Result<std::string> openExcelPath(const App& app);

}  // namespace app
