// Windows only: the system's answers (registered browsers, known folders, the work area and its
// DPI) for the choices of browser_window.h, and the browser's start.
#include "shell/windows/launcher.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <thread>
#include <vector>

#include "shell/browser_window.h"
#include "shell/windows/text.h"

namespace shell {

namespace {

std::string knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) out = utf8FromWide(path);
    CoTaskMemFree(path);
    return out;
}

// The program an App Paths key registers for `exe`, per user first, then for the machine.
std::string registeredPath(const wchar_t* exe) {
    const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[MAX_PATH * 2];
        DWORD size = sizeof value;
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
            std::wstring v(value);
            // Some installers register the path in quotes.
            if (v.size() >= 2 && v.front() == L'"' && v.back() == L'"') v = v.substr(1, v.size() - 2);
            return utf8FromWide(v);
        }
    }
    return {};
}

std::vector<std::string> candidates(const wchar_t* exe, const std::string& folder) {
    std::vector<std::string> out = {registeredPath(exe)};
    for (REFKNOWNFOLDERID base : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles, FOLDERID_LocalAppData}) {
        std::string root = knownFolder(base);
        if (!root.empty()) out.push_back(root + "\\" + folder + "\\Application\\" + utf8FromWide(exe));
    }
    return out;
}

bool isFile(const std::string& path) {
    DWORD a = GetFileAttributesW(wideFromUtf8(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string exeFileName() {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    auto slash = p.find_last_of(L"\\/");
    return utf8FromWide(slash == std::wstring::npos ? p : p.substr(slash + 1));
}

// The primary monitor's work area, in pixels (the program is DPI aware), and its scale.
ScreenRect workArea(double& scale) {
    RECT rc{0, 0, 1280, 820};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    scale = GetDpiForSystem() / 96.0;
    return {rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

base::Status startBrowser(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = wideFromUtf8(windowsCommandLine(program, args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wideFromUtf8(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return base::Error("无法启动浏览器：" + program + "（错误 " + std::to_string(GetLastError()) + "）");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace

base::Status openAppWindow(const std::string& url, const WindowSettings& window) {
    const BrowserChoice choice = chooseBrowser(candidates(L"msedge.exe", "Microsoft\\Edge"),
                                               candidates(L"chrome.exe", "Google\\Chrome"), isFile);
    if (choice.kind != BrowserKind::Default) {
        double scale = 1;
        const ScreenRect area = workArea(scale);
        const std::string profile = profileFolder(knownFolder(FOLDERID_RoamingAppData), exeFileName());
        return startBrowser(choice.path, appWindowArguments(url, profile, centredWindow(area, scale, window)));
    }
    auto opened = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wideFromUtf8(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) return base::Error("无法打开浏览器（错误 " + std::to_string(opened) + "）");
    // On a thread of its own: the page is served while the box waits for its OK.
    std::thread([title = wideFromUtf8(window.title)] {
        MessageBoxW(nullptr, wideFromUtf8(kDefaultBrowserMessage).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    }).detach();
    return {};
}

}  // namespace shell
