// The real tallowbrook executable started in browser mode over temporary folders, for tests
// that talk to it over HTTP exactly as a browser page does.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/store/json.h"
#include "support/temp_dir.h"

namespace tbtest {

class ServedApp {
public:
    // Starts `tallowbrook --serve --port 0 --export-dir <exports>` (then extraArgs) with its
    // own data, home and temporary folders, and reads the address line it prints.
    explicit ServedApp(const std::vector<std::string>& extraArgs = {});
    ~ServedApp();  // SIGTERM, then waits
    ServedApp(const ServedApp&) = delete;
    ServedApp& operator=(const ServedApp&) = delete;

    const std::string& line() const { return line_; }  // the printed address line
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // The one-time start secret of an address printed with --start-secret (then no token).
    const std::string& startSecret() const { return startSecret_; }
    // POST /api/start with `secret`; a 200 answer's token becomes this client's token.
    httplib::Result exchange(const std::string& secret);
    // POST /api/heartbeat as page `page`: {} or, closing, {"closing": true}.
    httplib::Result heartbeat(const std::string& page, bool closing = false) const;
    // Waits at most `limit` for the process to end by itself: its wait status, or -1.
    int waitForExit(std::chrono::seconds limit);
    std::string dataDir() const { return data_.path(); }
    std::string exportDir() const { return exports_.path(); }
    std::string tempDir() const { return tmp_.path(); }  // TMPDIR of the process

    // A client with the token header and a generous read time-out.
    httplib::Client client() const;
    // POST /api/call/<name>: the whole JSON answer ({ok, result} or {ok, error}).
    core::Json call(const std::string& name, const core::Json& args = core::Json::array()) const;
    // Logs in as the first administrator (created here).
    void loginAdmin() const;

    // Sends SIGTERM and gives the wait status.
    int terminate();

private:
    TempDir data_, exports_, home_, tmp_;
    pid_t pid_ = -1;
    std::string line_, token_, startSecret_;
    int port_ = 0;
};

// One run of the executable to its end, with `env` replacing or adding variables (an empty
// value removes one).
struct RunResult {
    int status = -1;  // wait status
    std::string out, err;
};
RunResult runExecutable(const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env);

}  // namespace tbtest
