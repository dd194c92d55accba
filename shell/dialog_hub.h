// Browser mode's file dialogs: an operation that asks for one waits here until the page
// answers it (through the long poll and POST /api/dialog/<id>) or the server stops.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "core/store/json.h"

namespace shell {

// The folder saved files go to when none was configured.
using ExportFolderFn = std::function<base::Result<std::string>()>;

class DialogHub {
public:
    struct Pending {
        std::int64_t id = 0;
        std::string page;  // the page instance whose call asked; only it sees the dialog
        bool save = false;
        std::string title, defaultName, folder;
        std::vector<app::FileFilter> filters;
        bool done = false;
        std::string path;
    };

    // Blocks the calling operation until the page answers; gives the chosen path, empty for
    // a cancel, when the server stops or once `abandoned` (asked now and then) says the page
    // has gone.
    std::string ask(std::shared_ptr<Pending> p, const std::function<bool()>& abandoned = {});
    // The oldest open dialog of `page` newer than `after`, waiting up to `wait` for one; null
    // when none came, the server stops or `abandoned` (asked now and then) says the poll's
    // client has gone.
    std::shared_ptr<Pending> next(std::int64_t after, const std::string& page, std::chrono::seconds wait,
                                  const std::function<bool()>& abandoned = {});
    // The open dialog `id` of `page`, null when it is gone or another page's.
    std::shared_ptr<Pending> find(std::int64_t id, const std::string& page);
    // Answers p; false when it was answered already, is gone or the server stops.
    bool settle(const std::shared_ptr<Pending>& p, std::string path);
    // Wakes every waiting poll and cancels every open dialog, for good.
    void stop();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::int64_t, std::shared_ptr<Pending>> open_;
    std::int64_t nextId_ = 1;
    bool stopping_ = false;
};

// {id, kind, title, defaultName, filters} and, for save, the folder the file goes to.
core::Json dialogJson(const DialogHub::Pending& p);

// The dialogs handed to App: save names a file inside the export folder (`exportDir`, else
// what `fallback` gives, created when missing); open gives an uploaded file's path.
std::shared_ptr<app::Dialogs> makeHttpDialogs(std::shared_ptr<DialogHub> hub, std::string exportDir,
                                              ExportFolderFn fallback);

// Files uploaded for open dialogs while one call runs on this thread; removed, with their
// private folders, when the scope ends.
class CallUploads {
public:
    CallUploads();
    ~CallUploads();
    CallUploads(const CallUploads&) = delete;
    CallUploads& operator=(const CallUploads&) = delete;
};

// The page instance a call on this thread came from, and how to tell that it has gone (its
// connection closed), for the dialogs the call asks for while the scope lasts.
class CallPage {
public:
    CallPage(std::string page, std::function<bool()> gone);
    ~CallPage();
    CallPage(const CallPage&) = delete;
    CallPage& operator=(const CallPage&) = delete;

    std::string page;
    std::function<bool()> gone;
};

// Removes an uploaded file and its private folder.
void removeUpload(const std::string& path);

}  // namespace shell
