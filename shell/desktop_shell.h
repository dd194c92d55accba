// The desktop shell: one GTK window holding a WebKitGTK web view that shows the embedded
// page from the tallowbrook://app/ scheme and binds the registry to it as window.App.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "base/error.h"
#include "shell/page_files.h"
#include "shell/window_settings.h"

namespace shell {

struct DesktopOptions {
    WindowSettings window;
    PageFiles page = embeddedPage();
    // Runs on its own thread once the window and the web view exist, while the page loads.
    std::function<void(std::shared_ptr<app::ShellContext>)> startup;
    // Runs after the window has closed (and after the start-up hook has returned).
    std::function<void()> shutdown;
    // Told of every refused navigation or new window, with the address asked for.
    std::function<void(const std::string&)> onRefused;
    // For tests: when set (an absolute path), every print goes to this PDF file with no dialog,
    // and onPrinted is told once it is written (an empty text) or why it failed.
    std::string printToPdf;
    std::function<void(const std::string&)> onPrinted;
    // Tests only: the engine's made-up camera and microphone stand in for real devices.
    bool mockCaptureDevices = false;
};

// The address the page is served at.
extern const char* const kPageUri;

// The desktop entry's id. It is the window's class (X11) and application id (Wayland), and
// the icon's name in the icon theme, so that docks and task switchers show the window with
// the menu entry's icon and group the two.
extern const char* const kDesktopId;

// The web view's preferred language: the page's date inputs read YYYY/MM/DD and its pickers
// are Chinese whatever the system's locale.
extern const char* const kPageLanguage;

// True for the keys the shell keeps from the web view: reload, find, print, view source and
// the developer-tool keys. keyval and modifiers are GDK's.
bool isShellKey(unsigned keyval, unsigned modifiers);

// True when a page at this address may have the capture devices it asks for: the camera
// alone, and only for the program's own page.
bool grantsCapture(const char* uri, bool video, bool audio);

class DesktopShell {
public:
    DesktopShell(const app::Registry& registry, DesktopOptions options);
    ~DesktopShell();
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

    // Must run on the main thread. Returns once the window has closed and the shutdown hook
    // has run; an error when the shell cannot start (no display).
    base::Status run();

    // Closes the window as the user would. Safe from any thread.
    void close();

    // Calls whose operation is still running (their replies will be dropped after close).
    int callsInFlight() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace shell
