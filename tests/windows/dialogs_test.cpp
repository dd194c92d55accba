// The Windows shell's file dialogs, shown for real: tests/windows/dialogs_test.sh runs this
// under Wine in a virtual X display and answers each dialog with typed keys.
//   dialogs_test save   the export's save dialog, proposing a Chinese name
//   dialogs_test open   the import's open dialog
//   dialogs_test close  a save dialog that closeAll cancels once it is up
// Prints "path=[…]" (UTF-8; blank for a cancel) or "error=[…]".
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "shell/windows_dialogs.h"
#include "shell/windows_text.h"

namespace {

// The titles and filters the application's export and import steps give.
const char* const kSaveTitle = "保存 Excel 文件";
const char* const kOpenTitle = "选择 Excel 文件";
const std::vector<app::FileFilter> kSaveFilters = {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}};
const std::vector<app::FileFilter> kOpenFilters = {{"Excel 工作簿 (*.xlsx;*.xls)", "*.xlsx;*.xls"},
                                                   {"CSV 文件 (*.csv)", "*.csv"}};

void print(const std::string& line) {
    std::string out = line + "\n";
    DWORD n = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
}

int answer(const base::Result<std::string>& r) {
    if (!r) {
        print("error=[" + r.error().text() + "]");
        return 1;
    }
    print("path=[" + *r + "]");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    shell::WindowsDialogs dialogs;
    if (mode == "save") return answer(dialogs.saveFile("资产清单_20270105.xlsx", kSaveTitle, kSaveFilters));
    if (mode == "open") return answer(dialogs.openFile(kOpenTitle, kOpenFilters));
    if (mode == "close") {
        std::thread closer([&] {
            // The dialog's window appearing is awaited by looking: Wine sends no win event
            // (EVENT_OBJECT_SHOW) for it.
            while (!FindWindowW(nullptr, shell::wideFromUtf8(kSaveTitle).c_str()))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            dialogs.closeAll();
        });
        int rc = answer(dialogs.saveFile("资产清单_20270105.xlsx", kSaveTitle, kSaveFilters));
        closer.join();
        // Once closed, a later dialog is not shown at all.
        int rc2 = answer(dialogs.openFile(kOpenTitle, kOpenFilters));
        return rc | rc2;
    }
    print("error=[usage: dialogs_test save|open|close]");
    return 2;
}
