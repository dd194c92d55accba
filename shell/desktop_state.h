// What the desktop shell's parts share: the state of the window and its web view, and the
// lockdown and printing that the window sets up on them. Main thread only, unless said.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "shell/desktop_dialogs.h"
#include "shell/desktop_shell.h"

namespace shell {

struct DesktopShell::State {
    const app::Registry& registry;
    DesktopOptions options;
    GtkWidget* window = nullptr;       // main thread only
    WebKitWebView* view = nullptr;     // main thread only; null once the window is gone
    bool shown = false;
    bool asking = false;               // main thread only: the close question is on screen
    std::string printPage;             // main thread only: data-print-page of the coming print
    bool printPageSent = false;        // main thread only: the page's message for it has come
    std::shared_ptr<DesktopDialogs> dialogs;
    std::atomic<int> inFlight{0};

    State(const app::Registry& r, DesktopOptions o) : registry(r), options(std::move(o)) {}
};

using State = DesktopShell::State;

// The state held by a signal's closure, let go with it.
inline void freeStateRef(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }
inline void freeStateClosure(gpointer data, GClosure*) { freeStateRef(data); }

// An address of the program's own page.
bool isPageAddress(const char* uri);

// The lockdown (desktop_lockdown.cpp): downloads cancelled as they start; the view's settings
// without developer tools, windows opened by script, caret browsing or file access; the view
// navigating only within the page, opening no window, showing no context menu and granting
// the page the camera alone; the window keeping the shell's keys from the view.
void refuseDownloads(WebKitWebContext* ctx);
WebKitSettings* lockedDownSettings(bool mockCaptureDevices);
void lockDown(State& st);

// Printing (desktop_print.cpp): window.print() first names the page's paper to the shell, on
// a message handler of its own; the view's print requests then print on that paper, through
// the print dialog or to the file the options name.
void addPrintScript(const std::shared_ptr<State>& st, WebKitUserContentManager* ucm);
void handlePrints(const std::shared_ptr<State>& st);

}  // namespace shell
