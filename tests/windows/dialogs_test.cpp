// The Windows shell's file dialogs, shown for real: tests/windows/dialogs_test.sh runs this
// under Wine in a virtual X display and answers each dialog with typed keys.
//   dialogs_test save   the export's save dialog, proposing a Chinese name
//   dialogs_test open   the import's open dialog
//   dialogs_test close  a save dialog that closeAll cancels once it is up
//   dialogs_test owned  a save dialog given an owner window, looked at and closed
// Prints "path=[…]" (UTF-8; blank for a cancel) or "error=[…]".
#include <windows.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>

#include "shell/windows/dialogs.h"
#include "shell/windows/text.h"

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

// The dialog window titled `title` once it shows. Wine sends no win event (EVENT_OBJECT_SHOW)
// for it, so it is looked for.
HWND awaitShown(const char* title) {
    std::wstring t = shell::wideFromUtf8(title);
    HWND w;
    while (!(w = FindWindowW(nullptr, t.c_str())) || !IsWindowVisible(w))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return w;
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
            awaitShown(kSaveTitle);
            dialogs.closeAll();
        });
        int rc = answer(dialogs.saveFile("资产清单_20270105.xlsx", kSaveTitle, kSaveFilters));
        closer.join();
        // Once closed, a later dialog is not shown at all.
        int rc2 = answer(dialogs.openFile(kOpenTitle, kOpenFilters));
        return rc | rc2;
    }
    if (mode == "owned") {
        // The owner: a window whose own thread handles its messages, as a shell's window does.
        HWND owner = nullptr;
        std::latch made(1);
        std::thread ui([&] {
            owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                    nullptr, nullptr, nullptr, nullptr);
            made.count_down();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        });
        made.wait();
        shell::WindowsDialogs owned(owner);
        std::string seen;
        std::thread look([&] {
            HWND d = awaitShown(kSaveTitle);
            seen = GetWindow(d, GW_OWNER) == owner && !IsWindowEnabled(owner) ? "modal" : "not modal";
            owned.closeAll();
        });
        int rc = answer(owned.saveFile("资产清单_20270105.xlsx", kSaveTitle, kSaveFilters));
        look.join();
        print("owner=[" + seen + "]");
        PostThreadMessageW(GetWindowThreadProcessId(owner, nullptr), WM_QUIT, 0, 0);
        ui.join();
        return rc;
    }
    print("error=[usage: dialogs_test save|open|close|owned]");
    return 2;
}
