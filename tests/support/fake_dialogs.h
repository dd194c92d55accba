// File dialogs answered by the test: each call takes the next queued answer (a path, an
// empty path for a cancel, or an error) and is recorded with what it was asked.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"

namespace tbtest {

class FakeDialogs : public app::Dialogs {
public:
    struct Call {
        std::string kind;  // "save" or "open"
        std::string defaultName, title;
        std::vector<app::FileFilter> filters;
    };

    void answer(const std::string& path);       // the user picks `path`
    void cancel();                              // the user closes the dialog
    void fail(const std::string& errorText);    // the shell reports an error

    base::Result<std::string> saveFile(const std::string& defaultName, const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;
    base::Result<std::string> openFile(const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override;

    std::vector<Call> calls() const;
    std::size_t pending() const;

private:
    base::Result<std::string> next(Call c);

    mutable std::mutex mu_;
    std::deque<base::Result<std::string>> answers_;
    std::vector<Call> calls_;
};

// Puts `d` into the shell context of an App that was started (AppFixture) and gives it.
std::shared_ptr<FakeDialogs> installDialogs(app::App& app,
                                            std::shared_ptr<FakeDialogs> d = std::make_shared<FakeDialogs>());

}  // namespace tbtest
