// The window of the Windows program: Microsoft Edge, else Google Chrome, as an application
// window on the browser-mode address, or failing both the default browser, with a message box
// saying so. Implemented for Windows only (windows/launcher.cpp); the choices it makes are the
// portable functions of browser_window.h.
#pragma once

#include <string>

#include "base/error.h"
#include "shell/window_settings.h"

namespace shell {

// Opens the window on `url` (the start secret's address) and returns without waiting for it:
// the page's heartbeat tells when it has closed. An error when no browser could be started.
base::Status openAppWindow(const std::string& url, const WindowSettings& window);

}  // namespace shell
