// Native file dialogs of the desktop shell (GtkFileChooserNative), modal to its window.
// Operations call them from their own threads: the dialog runs on the main thread while the
// calling thread waits for the answer.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"

namespace shell {

class DesktopDialogs : public app::Dialogs {
public:
    explicit DesktopDialogs(GtkWindow* parent);
    ~DesktopDialogs() override;

    base::Result<std::string> saveFile(const std::string& defaultName, const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;
    base::Result<std::string> openFile(const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;

    // Main thread, when the window is gone: every waiting and every later request is
    // answered as cancelled, so no operation thread waits for ever.
    void closeAll();

    struct Shared;
    struct Request;

private:
    base::Result<std::string> ask(std::shared_ptr<Request> r);
    std::shared_ptr<Shared> s_;
};

}  // namespace shell
