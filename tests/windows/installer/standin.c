// Stands in for tallowbrook.exe and tallowbrook-xls.exe until the real programs cross-build: it
// carries their resources and reports what Windows made of them. With TB_STANDIN_REPORT set it
// writes key=value lines (UTF-8) to that file; with TB_STANDIN_HOLD set as well it then stays
// running, holding its .exe open as a running program does, until it is ended.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

static void put(FILE *out, const char *key, const wchar_t *value)
{
    char utf8[4 * MAX_PATH];
    if (!WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL))
        utf8[0] = '\0';
    fprintf(out, "%s=%s\n", key, utf8);
}

// A string of the version resource's Simplified Chinese block, or "" when there is none.
static const wchar_t *version_string(const void *info, const wchar_t *name)
{
    wchar_t query[128];
    wchar_t *value = NULL;
    UINT size = 0;
    swprintf(query, 128, L"\\StringFileInfo\\080404b0\\%ls", name);
    if (!info || !VerQueryValueW(info, query, (void **)&value, &size) || !size)
        return L"";
    return value;
}

// Where the common controls this process gets come from: the version 6 assembly in WinSxS only
// through the manifest's dependency.
static void common_controls_path(wchar_t *path)
{
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    if (!comctl || !GetModuleFileNameW(comctl, path, MAX_PATH))
        path[0] = L'\0';
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show)
{
    (void)instance, (void)previous, (void)command_line, (void)show;
    wchar_t report[MAX_PATH], exe[MAX_PATH], comctl[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TB_STANDIN_REPORT", report, MAX_PATH))
        return 0;
    GetModuleFileNameW(NULL, exe, MAX_PATH);

    DWORD handle = 0, size = GetFileVersionInfoSizeW(exe, &handle);
    void *info = size ? HeapAlloc(GetProcessHeap(), 0, size) : NULL;
    if (info && !GetFileVersionInfoW(exe, 0, size, info)) {
        HeapFree(GetProcessHeap(), 0, info);
        info = NULL;
    }

    FILE *out = _wfopen(report, L"wb");
    if (!out)
        return 1;
    put(out, "exe", exe);
    fprintf(out, "acp=%u\n", GetACP());
    put(out, "product", version_string(info, L"ProductName"));
    put(out, "version", version_string(info, L"ProductVersion"));
    put(out, "company", version_string(info, L"CompanyName"));
    put(out, "description", version_string(info, L"FileDescription"));
    fprintf(out, "icons=%u\n", ExtractIconExW(exe, -1, NULL, NULL, 0));
    fprintf(out, "dpi=%d\n", (int)GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()));
    common_controls_path(comctl);
    put(out, "comctl", comctl);
    fclose(out);

    if (GetEnvironmentVariableW(L"TB_STANDIN_HOLD", report, MAX_PATH))
        Sleep(INFINITE);
    return 0;
}
