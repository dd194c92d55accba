/*
 * Lets an operation's thread ask for a file and block until a polling page answers. ask files a
 * Pending in the open map and sleeps; next hands it to a poll from the same page, and settle
 * stores the chosen path and wakes the asker. Pollers and askers share one mutex and one condition
 * variable, so changes notify all waiters. CallPage and CallUploads pass the page and collect the
 * opened paths through thread-local pointers, so they must be alive on the very thread that opens
 * the dialog.
 */
#include "shell/dialog_hub.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/paths.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

thread_local std::vector<std::string>* tlUploads = nullptr;
thread_local CallPage* tlPage = nullptr;

// How often a waiting dialog or poll looks whether its page is still there.
constexpr auto kPageCheck = std::chrono::milliseconds(200);

// Waits under `g` until `done` holds or `until` passes; when `gone` is given it is asked
// (without the lock) every kPageCheck whether the waiting client has left, which ends the wait.
template <class Done>
void waitWhileThere(std::condition_variable& cv, std::unique_lock<std::mutex>& g, Done done,
                    std::chrono::steady_clock::time_point until, const std::function<bool()>& gone) {
    using Clock = std::chrono::steady_clock;
    while (!done()) {
        const auto now = Clock::now();
        if (now >= until) return;
        const Clock::duration left = until - now;
        // With gone, one sleep lasts at most 200 ms: with 450 ms left it sleeps 200, 200, then
        // about 50. Without it the whole remainder is slept, so an endless wait must not come here
        // without gone: adding time_point::max's remainder to the clock would overflow.
        if (cv.wait_for(g, gone ? std::min<Clock::duration>(left, kPageCheck) : left, done)) return;
        if (!gone) continue;
        // gone is foreign code and may be slow, so the hub stays usable meanwhile. An answer can
        // arrive in this gap; done is tested again at the top of the loop.
        g.unlock();
        const bool away = gone();
        g.lock();
        if (away) return;
    }
}

std::string askFromThisCall(DialogHub& hub, std::shared_ptr<DialogHub::Pending> p) {
    // Without a CallPage on this thread the wait ends only by an answer or stop.
    if (!tlPage) return hub.ask(std::move(p));
    p->page = tlPage->page;
    return hub.ask(std::move(p), tlPage->gone);
}

base::Result<std::string> exportFolder(const std::string& configured, const ExportFolderFn& fallback) {
    std::string dir = configured;
    if (dir.empty()) {
        if (!fallback) return base::Error("无法创建导出文件夹：");
        TB_ASSIGN_OR_RETURN(dir, fallback());
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // This test decides, not the error from create_directories.
    if (!fs::is_directory(dir, ec)) return base::Error("无法创建导出文件夹：" + dir);
    return dir;
}

class HttpDialogs : public app::Dialogs {
public:
    HttpDialogs(std::shared_ptr<DialogHub> hub, std::string exportDir, ExportFolderFn fallback)
        : hub_(std::move(hub)), exportDir_(std::move(exportDir)), fallback_(std::move(fallback)) {}

    base::Result<std::string> saveFile(const std::string& defaultName, const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override {
        auto p = std::make_shared<DialogHub::Pending>();
        // Settled before asking, so no dialog appears when there is no folder to save into.
        TB_ASSIGN_OR_RETURN(p->folder, exportFolder(exportDir_, fallback_));
        p->save = true;
        p->title = title;
        p->defaultName = defaultName;
        p->filters = filters;
        return askFromThisCall(*hub_, p);
    }

    base::Result<std::string> openFile(const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override {
        auto p = std::make_shared<DialogHub::Pending>();
        p->title = title;
        p->filters = filters;
        std::string path = askFromThisCall(*hub_, p);
        // Noted for the CallUploads of this thread, whose destructor deletes the file. A cancelled
        // dialog gives an empty path and is not noted.
        if (!path.empty() && tlUploads) tlUploads->push_back(path);
        return path;
    }

private:
    std::shared_ptr<DialogHub> hub_;
    std::string exportDir_;
    ExportFolderFn fallback_;
};

}  // namespace

std::string DialogHub::ask(std::shared_ptr<Pending> p, const std::function<bool()>& abandoned) {
    std::unique_lock g(mu_);
    if (stopping_) return {};
    p->id = nextId_++;
    open_[p->id] = p;
    cv_.notify_all();
    auto answered = [&] { return p->done || stopping_; };
    // A page closed or reloaded never answers: its dialog is cancelled rather than left for
    // whichever page polls next.
    if (abandoned) waitWhileThere(cv_, g, answered, std::chrono::steady_clock::time_point::max(), abandoned);
    else cv_.wait(g, answered);
    // Needed for a dialog given up or stopped; after settle the entry is already gone. An answer
    // that came just as the page left still counts, since done is read under the lock.
    open_.erase(p->id);
    return p->done ? p->path : std::string();
}

std::shared_ptr<DialogHub::Pending> DialogHub::next(std::int64_t after, const std::string& page,
                                                    std::chrono::seconds wait,
                                                    const std::function<bool()>& abandoned) {
    std::unique_lock g(mu_);
    std::shared_ptr<Pending> found;
    auto ready = [&] {
        if (stopping_) return true;
        // Ids grow, so after is the last one the page has seen: with 4 and 7 open, after 4 yields
        // 7. The entry stays open until settled or abandoned.
        for (auto it = open_.upper_bound(after); it != open_.end() && !found; ++it)
            if (it->second->page == page) found = it->second;
        return found != nullptr;
    };
    // A poll the page gave up (its call ended and the fetch was aborted) frees its worker
    // at once instead of holding it for the whole wait: a run of quick calls would
    // otherwise take every worker.
    waitWhileThere(cv_, g, ready, std::chrono::steady_clock::now() + wait, abandoned);
    return stopping_ ? nullptr : found;
}

std::shared_ptr<DialogHub::Pending> DialogHub::find(std::int64_t id, const std::string& page) {
    std::lock_guard g(mu_);
    auto it = open_.find(id);
    return it != open_.end() && !it->second->done && it->second->page == page ? it->second : nullptr;
}

bool DialogHub::settle(const std::shared_ptr<Pending>& p, std::string path) {
    std::lock_guard g(mu_);
    // The first answer wins; a second one, or one for an abandoned dialog, gets false and changes
    // nothing.
    if (p->done || stopping_ || !open_.count(p->id)) return false;
    p->done = true;
    p->path = std::move(path);
    open_.erase(p->id);
    cv_.notify_all();
    return true;
}

void DialogHub::stop() {
    std::lock_guard g(mu_);
    // Waiting asks return an empty path, as if cancelled, and later ones return at once.
    stopping_ = true;
    cv_.notify_all();
}

core::Json dialogJson(const DialogHub::Pending& p) {
    core::Json f = core::Json::array();
    for (const auto& x : p.filters) f.push_back({{"displayName", x.displayName}, {"pattern", x.pattern}});
    core::Json j = {{"id", p.id},
                    {"kind", p.save ? "save" : "open"},
                    {"title", p.title},
                    {"defaultName", p.defaultName},
                    {"filters", f}};
    if (p.save) j["folder"] = p.folder;
    return j;
}

std::shared_ptr<app::Dialogs> makeHttpDialogs(std::shared_ptr<DialogHub> hub, std::string exportDir,
                                              ExportFolderFn fallback) {
    return std::make_shared<HttpDialogs>(std::move(hub), std::move(exportDir), std::move(fallback));
}

// One at a time per thread: the pointer is replaced, not stacked.
CallUploads::CallUploads() { tlUploads = new std::vector<std::string>(); }

CallUploads::~CallUploads() {
    for (const auto& u : *tlUploads) removeUpload(u);
    delete tlUploads;
    tlUploads = nullptr;
}

CallPage::CallPage(std::string p, std::function<bool()> g) : page(std::move(p)), gone(std::move(g)) { tlPage = this; }

CallPage::~CallPage() { tlPage = nullptr; }

void removeUpload(const std::string& path) {
    std::error_code ec;
    const fs::path p = platform::pathFromUtf8(path);
    fs::remove(p, ec);
    // Removes the upload's folder only if it is now empty, because fs::remove is not recursive;
    // errors are ignored.
    fs::remove(p.parent_path(), ec);
}

}  // namespace shell
