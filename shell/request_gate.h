// The checks every browser-mode request passes before anything of it runs or its body is
// read: unambiguous framing, the server's own Host and Origin, the per-start token on /api/,
// the content type of a call, and a body no larger than the largest legitimate one. A pure
// function of the method, the path and the headers, so it is tested without a server.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

struct GateLimits {
    // A call's JSON arguments: an asset save carries its new pictures as data URLs, up to
    // 5 MiB each before Base64; this admits nine full-size pictures in one save.
    std::uint64_t callBody = 64u << 20;
    std::uint64_t upload = 64u << 20;    // one file handed to an open dialog
    std::uint64_t jsonAnswer = 1u << 20;  // a dialog's JSON answer
    std::uint64_t challenge = 1024;       // the proof request's nonce, a start secret, a heartbeat
};

// What the gate makes of a request. A refused request is answered with status and error and
// its connection is closed, so a body left unread is never taken for the next request.
struct GateVerdict {
    int status = 0;  // 0: let through
    std::string error;
    std::uint64_t bodyLength = 0;  // the request's Content-Length (0 without one)
    bool allowed() const { return status == 0; }
};

class RequestGate {
public:
    // The path that proves the server knows the token; it takes no token itself, since a
    // server that does not know it must not learn it from the question.
    static constexpr std::string_view kChallengePath = "/api/challenge";
    // Where the window's page exchanges its start secret for the token, which it has not yet.
    static constexpr std::string_view kStartPath = "/api/start";
    static constexpr std::string_view kHeartbeatPath = "/api/heartbeat";

    RequestGate(std::string token, int port, GateLimits limits = {});

    // `headers` as the request carried them (equal names kept apart, names in any case).
    GateVerdict check(std::string_view method, std::string_view path, const httplib::Headers& headers) const;

    // Whether a request carries this start's token, in its header or (the page's first load)
    // in its address: such requests are served before any without. `target` as sent, query
    // included.
    bool bearsToken(std::string_view target, const httplib::Headers& headers) const;

    const std::string& token() const { return token_; }
    int port() const { return port_; }
    const GateLimits& limits() const { return limits_; }

private:
    std::string token_;
    int port_;
    GateLimits limits_;
    std::string hostIp_, hostName_, originIp_, originName_;
};

// Comparison that takes as long for every wrong guess of the same length.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace shell
