// The connections of browser mode's server. cpp-httplib gives every connection a worker
// thread for as long as it lasts, so a few dozen clients that send their headers slowly hold
// every worker. Here one thread reads every connection's header block and its body when it
// is small (with a deadline for each), and only a complete request goes to a worker; a
// kept-alive connection comes back to wait for the next. Every client is on the loopback, so
// addresses tell nothing apart: what does is whether the request carries the start's token.
// Requests without it are served by a few workers only, and when the connections are at the
// total the ones that have proved nothing make room for a new one.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace shell {

struct Connection;

struct ConnectionLimits {
    std::chrono::milliseconds headers{2000};    // a request's whole header block
    std::chrono::milliseconds keepAlive{2000};  // idle before the next request's first byte
    // A body's deadline: this much plus its length at the slowest rate a client may send.
    std::chrono::milliseconds body{2000};
    std::size_t bodyBytesPerSecond = 1u << 20;
    std::chrono::milliseconds write{10000};     // each wait for the client to take the answer
    std::chrono::milliseconds linger{2000};     // reading what a closed request still sends
    std::size_t headerBytes = 16384;
    std::size_t total = 512;  // connections open at once
    std::size_t workers = 64;
    std::size_t untrustedWorkers = 4;  // of the workers, the most serving requests without trust
    std::size_t smallBody = 65536;     // bodies up to this size are read before a worker is taken
    std::size_t requestsPerConnection = 100;
    std::size_t largeBody = 1u << 20;  // bodies above this size...
    std::size_t largeBodiesAtOnce = 2;  // ...are read this many at a time
};

class GuardedServer : public httplib::Server {
public:
    // Whether a request is trusted, from its request line and headers as first read; without
    // one set every request is.
    using Trust = std::function<bool(const std::string& method, const std::string& target, const httplib::Headers&)>;

    explicit GuardedServer(ConnectionLimits limits = {});
    ~GuardedServer() override;

    // Before listening.
    void setTrust(Trust trust);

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
