// The launcher with the system's answers: a stand-in browser registered under the current
// user's App Paths key is started as the window, with arguments that Windows' own parser
// gives back exactly (a profile folder under a Chinese name included).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/windows/launcher.h"

namespace {

namespace fs = std::filesystem;

const wchar_t* const kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

std::string utf8(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring roaming() {
    PWSTR p = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p))) out = p;
    CoTaskMemFree(p);
    return out;
}

// The stand-in is built beside this program.
fs::path ownFolder() {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return fs::path(std::wstring(path, n)).parent_path();
}

// A stand-in browser copied into a folder with a Chinese name and a space, registered as `exe`
// for the current user; unregistered and removed at the end.
class StandIn {
public:
    explicit StandIn(const wchar_t* exe) : exe_(exe) {
        dir_ = fs::temp_directory_path() / fs::path(L"栖簿安 浏览器");
        fs::create_directories(dir_);
        program_ = dir_ / exe;
        fs::copy_file(ownFolder() / fs::path(TB_STANDIN), program_, fs::copy_options::overwrite_existing);
        record_ = dir_ / L"command-line.txt";
        fs::remove(record_);
        const std::wstring key = std::wstring(kAppPaths) + exe;
        const std::wstring value = program_.wstring();
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        event_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\tallowbrook-standin-browser");
        SetEnvironmentVariableW(L"TB_STANDIN_RECORD", record_.c_str());
        SetEnvironmentVariableW(L"TB_STANDIN_EVENT", L"Local\\tallowbrook-standin-browser");
    }
    ~StandIn() {
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + exe_).c_str());
        CloseHandle(event_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The arguments the stand-in was started with, as CommandLineToArgvW reads them.
    std::vector<std::string> arguments() const {
        if (WaitForSingleObject(event_, 30000) != WAIT_OBJECT_0) return {};
        std::ifstream in(record_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        line_ = s.str();
        int n = MultiByteToWideChar(CP_UTF8, 0, line_.c_str(), -1, nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, line_.c_str(), -1, w.data(), n);
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(w.c_str(), &argc);
        std::vector<std::string> out;
        for (int i = 0; i < argc; ++i) out.push_back(utf8(argv[i]));
        LocalFree(argv);
        return out;
    }
    std::string program() const { return utf8(program_.wstring()); }
    const std::string& line() const { return line_; }

private:
    std::wstring exe_;
    fs::path dir_, program_, record_;
    HANDLE event_ = nullptr;
    mutable std::string line_;
};

TEST(Launcher, StartsTheRegisteredBrowserAsTheAppWindow) {
    for (const wchar_t* exe : {L"msedge.exe", L"chrome.exe"}) {
        StandIn browser(exe);
        const std::string url = "http://127.0.0.1:50123/?start=" + std::string(48, 'a');
        auto st = shell::openAppWindow(url, shell::WindowSettings{});
        ASSERT_TRUE(st) << st.error().text();
        auto args = browser.arguments();
        ASSERT_GE(args.size(), 5u) << browser.line();
        EXPECT_EQ(args[0], browser.program());
        EXPECT_EQ(args[1], "--app=" + url);
        EXPECT_EQ(args[2], "--user-data-dir=" + utf8(roaming()) + "\\launcher_tests.exe\\");
        EXPECT_EQ(args[3].rfind("--window-size=", 0), 0u) << args[3];
        EXPECT_EQ(args[4].rfind("--window-position=", 0), 0u) << args[4];
        EXPECT_NE(std::find(args.begin(), args.end(), "--no-first-run"), args.end());
    }
}

}  // namespace
