// Browser mode: the same page and the same registry behind a loopback HTTP server
// (tallowbrook --serve). Only 127.0.0.1 is bound; every /api/ request passes the request gate
// (the per-start token in the X-Tallowbrook-Token header, the server's own Host and, when
// sent, its own Origin). File dialogs are answered by the page through /api/dialog.
// With a start secret (the Windows window) the address carries a one-time secret instead of
// the token, and the page's heartbeat decides when the program ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "base/error.h"
#include "shell/dialog_hub.h"
#include "shell/heartbeat.h"
#include "shell/http_connections.h"
#include "shell/page_files.h"

namespace shell {

struct HttpOptions {
    int port = 0;           // 0: any free port
    std::string exportDir;  // where saved files go; empty: what exportFallback gives
    ExportFolderFn exportFallback;  // asked at each save dialog when exportDir is empty
    PageFiles page = embeddedPage();
    std::size_t maxUpload = 64u << 20;  // bytes of one file handed to an open dialog
    ConnectionLimits connections;
    std::chrono::milliseconds stopGrace{3000};  // how long a stop waits for running calls
    // The address holds a start secret that the page exchanges once for the token (POST
    // /api/start), so an address seen by another process gives nothing; the page beats at
    // POST /api/heartbeat and the program ends when its window has gone.
    bool startSecret = false;
    HeartbeatLimits heartbeat;
    // Opens the window on the address, once serving can begin; an error ends the start.
    std::function<base::Status(const std::string& url)> openWindow;
};

class HttpShell {
public:
    HttpShell(const app::Registry& registry, HttpOptions options);
    ~HttpShell();
    HttpShell(const HttpShell&) = delete;
    HttpShell& operator=(const HttpShell&) = delete;

    // Binds 127.0.0.1 on the configured port (a free one for 0) and gives the port.
    base::Result<int> bind();
    // http://127.0.0.1:PORT/?token=TOKEN (?start=SECRET with a start secret), once bound.
    std::string url() const;
    const std::string& token() const;
    // The in-page file dialogs, for the start-up hook's shell context.
    std::shared_ptr<app::Dialogs> dialogs() const;

    // Serves until stop(); then waits up to stopGrace for the requests in progress. An error
    // when serving failed; false inside when some calls were still running.
    base::Result<bool> serve();
    // Safe from any thread: wakes waiting dialog polls, cancels open dialogs, stops accepting.
    void stop();
    // With a start secret: blocks until the page's window has gone (true) or stop() (false).
    bool awaitWindowClosed();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs browser mode for the entry point: binds, runs the start-up hook, prints the address
// line, opens the window when asked to, serves until SIGINT or SIGTERM (or, with a start
// secret, until the window has gone), then runs the shutdown hook. Calls still running
// after the grace period end with the process.
base::Status runBrowserMode(const app::Registry& registry, HttpOptions options,
                            const std::function<void(std::shared_ptr<app::ShellContext>)>& startup,
                            const std::function<void()>& shutdown);

}  // namespace shell
