#include "shell/windows/dialogs.h"

#include <shobjidl.h>

#include <mutex>
#include <thread>

#include "base/extension.h"
#include "base/text.h"
#include "shell/file_names.h"
#include "shell/windows/text.h"

namespace shell {

struct WindowsDialogs::State {
    std::mutex mu;
    bool closed = false;
    HWND owner = nullptr;
    std::vector<HWND> open;  // each open dialog's control window
};

namespace {

using State = WindowsDialogs::State;

struct Request {
    bool save = false;
    std::string title;
    std::string defaultName;
    std::vector<app::FileFilter> filters;
};

// Posted to a dialog thread's control window: cancel what that thread shows. The dialog's own
// message loop dispatches it, so it arrives once the dialog is up.
constexpr UINT kCancelMessage = WM_APP + 1;
constexpr wchar_t kControlClass[] = L"TallowbrookDialogControl";

BOOL CALLBACK cancelWindow(HWND w, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    // Dialog boxes (the file dialog, its overwrite question, ours) cancel as their Escape does.
    if (std::wstring_view(cls) == L"#32770") PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

LRESULT CALLBACK controlProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCancelMessage) {
        EnumThreadWindows(GetCurrentThreadId(), cancelWindow, 0);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

HWND makeControlWindow() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = controlProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kControlClass;
        RegisterClassW(&wc);
    });
    return CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

base::Error dialogError(HRESULT hr) {
    return base::Error(base::format("文件对话框出错（0x%08lX）", static_cast<unsigned long>(hr)));
}

template <class T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

struct Apartment {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~Apartment() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// Registers the thread's control window while its dialog is open; false once closed.
bool enter(State& s, HWND control) {
    std::lock_guard g(s.mu);
    if (s.closed) return false;
    s.open.push_back(control);
    return true;
}

void leave(State& s, HWND control) {
    std::lock_guard g(s.mu);
    std::erase(s.open, control);
}

bool closed(State& s) {
    std::lock_guard g(s.mu);
    return s.closed;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool confirmReplace(HWND owner, const std::string& title, const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return MessageBoxW(owner, wideFromUtf8(replaceQuestion(name)).c_str(), wideFromUtf8(title).c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The dialog itself, on the calling thread (a fresh one, in a single-threaded apartment).
base::Result<std::string> show(State& s, HWND owner, HWND control, const Request& r) {
    Com<IFileDialog> d;
    HRESULT hr = CoCreateInstance(r.save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, IID_IFileDialog, reinterpret_cast<void**>(&d.p));
    if (FAILED(hr)) return dialogError(hr);

    FILEOPENDIALOGOPTIONS opts = 0;
    d->GetOptions(&opts);
    opts |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
    opts |= r.save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    d->SetOptions(opts);
    d->SetTitle(wideFromUtf8(r.title).c_str());

    std::vector<std::wstring> texts;
    texts.reserve(r.filters.size() * 2);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& f : r.filters) {
        texts.push_back(wideFromUtf8(f.displayName));
        texts.push_back(wideFromUtf8(f.pattern));  // "*.xlsx;*.xls": Windows' own separator
    }
    for (std::size_t i = 0; i < r.filters.size(); ++i)
        specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
    if (!specs.empty()) {
        d->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
        d->SetFileTypeIndex(1);
    }
    std::string ext = filterExtension(r.filters);
    if (r.save) {
        if (!r.defaultName.empty()) d->SetFileName(wideFromUtf8(r.defaultName).c_str());
        // The dialog adds it to a name typed without one and asks about overwriting that file.
        if (!ext.empty()) d->SetDefaultExtension(wideFromUtf8(ext.substr(1)).c_str());
    }

    if (!enter(s, control)) return std::string();
    hr = d->Show(owner);
    leave(s, control);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
    if (FAILED(hr)) return dialogError(hr);

    Com<IShellItem> item;
    hr = d->GetResult(&item.p);
    if (FAILED(hr)) return dialogError(hr);
    PWSTR chosen = nullptr;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
    if (FAILED(hr)) return dialogError(hr);
    std::string path = utf8FromWide(chosen);
    CoTaskMemFree(chosen);

    if (r.save && !path.empty()) {
        // A name the dialog left without ours ("a.xls") gets it added here: a different file
        // from the one the dialog confirmed, so it needs its own confirmation.
        std::string full = base::withExtension(path, ext);
        if (full != path && exists(full)) {
            bool yes = false;
            if (enter(s, control)) {
                yes = confirmReplace(owner, r.title, full);
                leave(s, control);
            }
            if (!yes || closed(s)) full.clear();
        }
        path = full;
    }
    return path;
}

// A thread of the dialog's own: the operation's thread keeps whatever COM apartment it has.
base::Result<std::string> ask(State& s, const Request& r) {
    base::Result<std::string> answer = std::string();
    std::thread t([&] {
        HWND owner;
        {
            std::lock_guard g(s.mu);
            if (s.closed) return;
            owner = s.owner;
        }
        Apartment apartment;
        if (FAILED(apartment.hr)) {
            answer = dialogError(apartment.hr);
            return;
        }
        HWND control = makeControlWindow();
        if (!control) {
            answer = dialogError(HRESULT_FROM_WIN32(GetLastError()));
            return;
        }
        answer = show(s, owner, control, r);
        DestroyWindow(control);
    });
    t.join();
    return answer;
}

}  // namespace

WindowsDialogs::WindowsDialogs(HWND owner) : state_(std::make_shared<State>()) { state_->owner = owner; }

WindowsDialogs::~WindowsDialogs() = default;

base::Result<std::string> WindowsDialogs::saveFile(const std::string& defaultName, const std::string& title,
                                                   const std::vector<app::FileFilter>& filters) {
    return ask(*state_, Request{true, title, defaultName, filters});
}

base::Result<std::string> WindowsDialogs::openFile(const std::string& title,
                                                   const std::vector<app::FileFilter>& filters) {
    return ask(*state_, Request{false, title, {}, filters});
}

void WindowsDialogs::closeAll() {
    std::lock_guard g(state_->mu);
    state_->closed = true;
    state_->owner = nullptr;
    for (HWND control : state_->open) PostMessageW(control, kCancelMessage, 0, 0);
}

}  // namespace shell
