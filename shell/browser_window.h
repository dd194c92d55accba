// The window as a browser's application window on browser mode (the Windows program): which
// browser opens it, where it stands and the command line it is opened with. Pure functions of
// what the system reports, so they are tested anywhere; windows/launcher asks the system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/window_settings.h"

namespace shell {

// The message when neither Edge nor Chrome was found and the default browser opened the page.
extern const char* const kDefaultBrowserMessage;

// A rectangle on the screen: position and size.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The window's size centred in the primary monitor's work area. The work area is in pixels,
// the window's size and the answer in the browser's units, pixels divided by `scale` (the
// monitor's DPI over 96); a work area smaller than the window shrinks it to fit.
ScreenRect centredWindow(const ScreenRect& workArea, double scale, const WindowSettings& window);

enum class BrowserKind { Edge, Chrome, Default };

struct BrowserChoice {
    BrowserKind kind = BrowserKind::Default;
    std::string path;  // the browser's program; empty for the default browser
};

// Microsoft Edge, else Google Chrome, else the default browser: the first of each browser's
// candidate paths (the registered one first, then the usual install folders) that `isFile`
// confirms.
BrowserChoice chooseBrowser(const std::vector<std::string>& edge, const std::vector<std::string>& chrome,
                            const std::function<bool(const std::string&)>& isFile);

// The browser's arguments for the window: the page as an application window, its own profile
// folder, the window's size and place, and no first-run or other pages of the browser's own.
// Throttled timers in a hidden window would starve the page's heartbeat.
std::vector<std::string> appWindowArguments(const std::string& url, const std::string& profileDir,
                                            const ScreenRect& window);

// The folder the browser keeps the window's profile in: the executable's file name inside the
// roaming application-data folder, as the web view of the desktop window kept it.
std::string profileFolder(const std::string& roamingAppData, const std::string& exeFileName);

// One Windows command line from a program and its arguments, quoted so that the program's
// CommandLineToArgvW gives them back exactly.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace shell
