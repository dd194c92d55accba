// Native file dialogs of the Windows shell (IFileSaveDialog, IFileOpenDialog). Operations call
// them from their own threads; each dialog runs on a thread of its own, in a single-threaded
// COM apartment, while the calling thread waits for the answer.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"

namespace shell {

class WindowsDialogs : public app::Dialogs {
public:
    // `owner`: the window the dialogs are modal to. The browser's window that shows the page
    // is not the program's own, so that shell passes none: an unowned dialog gets a taskbar
    // button of its own and so can always be found, also when it opens behind the browser.
    // An owner's thread must go on handling its messages while a dialog is open (the dialog
    // disables it), so the owner's own thread never asks.
    explicit WindowsDialogs(HWND owner = nullptr);
    ~WindowsDialogs() override;

    base::Result<std::string> saveFile(const std::string& defaultName, const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;
    base::Result<std::string> openFile(const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;

    // The window has gone: what is open is cancelled and every later dialog answered as
    // cancelled at once, so no operation waits for ever. Any thread.
    void closeAll();

    struct State;  // shared with the threads that show the dialogs

private:
    std::shared_ptr<State> state_;
};

}  // namespace shell
