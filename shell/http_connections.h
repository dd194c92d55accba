// The connections of browser mode's server. cpp-httplib gives every connection a worker
// thread for as long as it lasts, so a few dozen clients that send their headers slowly hold
// every worker. Here one thread reads every connection's header block (with a deadline for
// the whole block and a cap on connections per client address) and only a connection whose
// headers are complete goes to a worker, for one request; a kept-alive connection comes back
// to wait for the next. Bodies have a deadline too, and only a few large ones are read at once.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace shell {

struct Connection;

struct ConnectionLimits {
    std::chrono::milliseconds headers{5000};    // a request's whole header block
    std::chrono::milliseconds keepAlive{2000};  // idle before the next request's first byte
    std::chrono::milliseconds body{30000};      // a request's whole body
    std::chrono::milliseconds write{10000};     // each wait for the client to take the answer
    std::chrono::milliseconds linger{2000};     // reading what a closed request still sends
    std::size_t headerBytes = 16384;
    std::size_t perClient = 256;  // connections open at once from one address
    std::size_t total = 512;
    std::size_t workers = 64;
    std::size_t requestsPerConnection = 100;
    std::size_t largeBody = 1u << 20;  // bodies above this size...
    std::size_t largeBodiesAtOnce = 2;  // ...are read this many at a time
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;

    // After stop(): closes the waiting connections and waits up to `grace` for the requests
    // being served to end; false when some are still running.
    bool drain(std::chrono::milliseconds grace);

    // For handlers, on the worker serving the request:
    // the connection closes once this answer is written;
    static void closeAfterThisRequest();
    // waits for one of the large-body slots when `length` is above the limit, held until the
    // request has been answered;
    void admitBody(std::size_t length);
    // true once the client has closed the connection of the request being served (a tab
    // closed or reloaded while its call waits);
    static bool clientGone();
    // sets "Connection: close" on an answer that closes (a refusal, an error, a handler's
    // choice) and marks the connection for closing.
    static void finishResponse(httplib::Response& res);

    struct Impl;

private:
    bool process_and_close_socket(socket_t sock) override;
    void serveConnection(std::unique_ptr<Connection> c);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
