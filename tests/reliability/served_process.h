// The real tallowbrook executable in browser mode over folders the test chooses, so a test
// can kill it (SIGKILL included) and start it again on the same data directory.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/store/json.h"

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
    // Logs in as admin / Admin123 ("管理员甲"), creating that first administrator when the data
    // folder has none yet; the login's answer.
    core::Json logInAdmin() const;

    // Sends the signal and waits; gives the wait status.
    int stop(int sig);
    // Sends the signal and waits at most `limit`; the wait status, or -1 when the process is
    // still running (the destructor then kills it).
    int stopWithin(int sig, std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string token_, error_, stderrPath_;
};

// A ServedProcess over the folders, logged in as logInAdmin does; null (after adding a test
// failure) when it does not start.
std::unique_ptr<ServedProcess> startLoggedIn(const ServedFolders& f);

// SaveAsset's arguments for an asset with one picture of each of these bytes.
core::Json assetWithPictures(const std::string& name, const std::vector<std::string>& pictures);

// The page's part while calls run: every save dialog the process opens is answered with the
// body `answer` gives for its id ({"name": …}), from a thread of its own, until destruction.
class SaveDialogAnswerer {
public:
    SaveDialogAnswerer(const ServedProcess& s, std::function<core::Json(std::int64_t id)> answer);
    ~SaveDialogAnswerer();
    SaveDialogAnswerer(const SaveDialogAnswerer&) = delete;
    SaveDialogAnswerer& operator=(const SaveDialogAnswerer&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An answer read off a raw socket: nothing on the way tidies the request up.
struct RawReply {
    int status = 0;
    std::string head, body;
    bool hasHeader(const std::string& name) const;
    // The header's value ("" when absent), its name matched in any case.
    std::string header(const std::string& name) const;
};

// A TCP connection to addr:port, or -1.
int connectTo(const char* addr, int port);
// Sends the request text as it stands on a new connection to 127.0.0.1 and reads until the
// server closes it: everything it answered, `head` and `body` split at the first blank line.
RawReply rawExchange(int port, const std::string& request, std::string* everything = nullptr);
// A request text: the headers as given, a Content-Length for a POST or a body, and
// "Connection: close".
std::string rawRequest(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                       const std::string& body = "");

// The path of the executable under test.
std::string servedExecutable();

// Runs `call` (on a thread of its own) and kills `s` as soon as `reached` holds: a step of the
// call seen on disk. A step that came and went between two looks is cut short by the end of
// the call's work instead (`over`, looked at once the call has answered). Gives whether the
// step was seen.
bool killAt(ServedProcess& s, const std::function<void()>& call, const std::function<bool()>& reached,
            const std::function<bool()>& over = [] { return true; });

}  // namespace tbtest
