// The real tallowbrook executable in browser mode over folders the test chooses, so a test
// can kill it (SIGKILL included) and start it again on the same data directory.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <string>

#include "core/json.h"

namespace tbtest {

struct ServedFolders {
    std::string data, exports, home, tmp;
};

class ServedProcess {
public:
    // Starts `tallowbrook --serve --port 0 --export-dir <exports>` with TALLOWBROOK_DATA_DIR,
    // HOME and TMPDIR set to the folders, and waits for the address line. Standard error goes
    // to <tmp>/stderr-N.txt. On failure ok() is false and error() says why.
    explicit ServedProcess(const ServedFolders& f);
    ~ServedProcess();  // SIGKILL when still running
    ServedProcess(const ServedProcess&) = delete;
    ServedProcess& operator=(const ServedProcess&) = delete;

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // What the process wrote to standard error so far.
    std::string stderrText() const;

    // A client with the token header and a long read time-out.
    httplib::Client client() const;
    // POST /api/call/<name>; the whole answer, or {"transport": why} when none came.
    core::Json call(const std::string& name, const core::Json& args = core::Json::array()) const;
    // The same over a client the caller keeps, so its connection is kept alive between calls
    // as a browser keeps its few connections.
    static core::Json call(httplib::Client& c, const std::string& name, const core::Json& args);

    // Sends the signal and waits; gives the wait status.
    int stop(int sig);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_, error_, stderrPath_;
};

// The path of the executable under test (empty when this tree was built without the shell).
std::string servedExecutable();

}  // namespace tbtest
