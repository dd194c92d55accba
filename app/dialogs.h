// The two file-dialog steps of the application: where to save an exported workbook and
// which workbook to import. Both go through the shell context's Dialogs.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "core/store/json.h"
#include "excelio/writer.h"

namespace app {

extern const char* const kCancelledMessage;  // "已取消操作"
extern const char* const kCancelledKind;     // "cancelled": the kind the page ignores
extern const char* const kNoDialogsMessage;  // "当前环境不支持文件对话框"

// The shell's dialogs: the chosen path, kCancelledMessage of kCancelledKind when none was chosen (a blank path),
// kNoDialogsMessage when the shell has none.
base::Result<std::string> askSavePath(const App& app, const std::string& defaultName,
                                      const std::string& title, const std::vector<FileFilter>& filters);
base::Result<std::string> askOpenPath(const App& app, const std::string& title,
                                      const std::vector<FileFilter>& filters);

// Asks where to save, proposing `defaultName`. Gives the chosen path, with ".xlsx" appended
// unless it already ends with it in any letter case.
base::Result<std::string> saveExcelPath(const App& app, const std::string& defaultName);

// Asks for a workbook (.xlsx, .xls) or a CSV file to open. Gives the chosen path unchanged.
base::Result<std::string> openExcelPath(const App& app);

// "N 条": the log target of an export of N rows.
std::string countTarget(std::size_t n);

// The steps after the records are read: the save dialog proposing base + time, the write
// (its error wrapped as an export failure), the log entry, and the chosen path as the answer.
template <class Write>
base::Result<core::Json> saveAndLog(App& app, const SessionPtr& user, const std::string& base,
                                    Write write, const std::string& action,
                                    const std::string& target) {
    TB_ASSIGN_OR_RETURN(std::string path, saveExcelPath(app, excelio::DefaultFileName(base)));
    if (base::Status st = write(path); !st) return base::wrap("导出失败", st.error());
    app.logAs(user, action, target);
    return core::Json(path);
}

}  // namespace app
