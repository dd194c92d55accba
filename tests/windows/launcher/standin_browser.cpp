// Stands in for Edge or Chrome: writes the command line it was started with (UTF-8) to the
// file TB_STANDIN_RECORD names, then sets the event TB_STANDIN_EVENT names, and exits.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t record[MAX_PATH * 2], event[256];
    if (!GetEnvironmentVariableW(L"TB_STANDIN_RECORD", record, MAX_PATH * 2) ||
        !GetEnvironmentVariableW(L"TB_STANDIN_EVENT", event, 256))
        return 2;
    const wchar_t* line = GetCommandLineW();
    int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), n, nullptr, nullptr);
    HANDLE f = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD wrote = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    CloseHandle(f);
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, event);
    if (!e) return 4;
    SetEvent(e);
    CloseHandle(e);
    return 0;
}
