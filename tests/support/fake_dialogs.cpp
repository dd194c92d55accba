/*
 * Stands in for the shell's file dialogs in tests. A test queues outcomes, and save and open
 * requests alike draw from that one queue, oldest first, through next(). One mutex guards both the
 * queue and the call log, so a test can inspect them while another thread is asking.
 */
#include "support/fake_dialogs.h"

#include <gtest/gtest.h>

namespace tbtest {

void FakeDialogs::answer(const std::string& path) {
    std::lock_guard<std::mutex> g(mu_);
    answers_.emplace_back(path);
}

// Takes no lock itself: answer() locks mu_, and a std::mutex must not be locked twice by one
// thread.
void FakeDialogs::cancel() { answer(""); }

void FakeDialogs::fail(const std::string& errorText) {
    std::lock_guard<std::mutex> g(mu_);
    answers_.emplace_back(base::Error(errorText));
}

base::Result<std::string> FakeDialogs::next(Call c) {
    std::lock_guard<std::mutex> g(mu_);
    // Logged before the queue is checked, so a dialog that had no answer waiting still shows up in
    // calls().
    calls_.push_back(std::move(c));
    // An unexpected dialog is answered as a cancel, so the operation stops writing nothing.
    if (answers_.empty()) return std::string();
    auto r = std::move(answers_.front());
    answers_.pop_front();
    return r;
}

base::Result<std::string> FakeDialogs::saveFile(const std::string& defaultName,
                                                const std::string& title,
                                                const std::vector<app::FileFilter>& filters) {
    return next({"save", defaultName, title, filters});
}

base::Result<std::string> FakeDialogs::openFile(const std::string& title,
                                                const std::vector<app::FileFilter>& filters) {
    return next({"open", "", title, filters});
}

std::vector<FakeDialogs::Call> FakeDialogs::calls() const {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
}

std::size_t FakeDialogs::pending() const {
    std::lock_guard<std::mutex> g(mu_);
    return answers_.size();
}

std::shared_ptr<FakeDialogs> installDialogs(app::App& app, std::shared_ptr<FakeDialogs> d) {
    auto ctx = app.context();
    // ADD_FAILURE does not end the test, so the caller still gets its fake back, though it is not
    // installed.
    if (!ctx) {
        ADD_FAILURE() << "the App has no shell context to install dialogs into";
        return d;
    }
    ctx->dialogs = d;
    return d;
}

}  // namespace tbtest
