// Bound calls through browser mode against the same calls in-process plus an HTTP echo of the
// same request and answer bytes on a plain cpp-httplib server on the same loopback. The echo
// answers the same path through the same kind of route and sends the answer's own headers
// back (the security headers every answer of browser mode carries are bytes on the wire and
// parsed by the client like the body), so the difference is browser mode's own work: its
// checks of Host, Origin and token, its routing and the arguments' parsing.
#include <httplib.h>

#include <thread>

#include "context.h"
#include "shell/http_shell.h"

namespace bench {

void benchBrowserMode(Bench& b) {
    if (!b.wanted("http.session") && !b.wanted("http.list")) return;
    struct Case {
        const char* id;
        const char* label;
        const char* name;
        core::Json args;
    };
    const std::vector<Case> cases = {
        {"http.session", "GetSession over HTTP", "GetSession", core::Json::array()},
        {"http.list", "ListAssets page of 20 over HTTP", "ListAssets",
         core::Json::array({{{"page", 1}, {"pageSize", 20}}})},
    };
    shell::HttpOptions ho;
    ho.exportDir = b.workDir;
    shell::HttpShell http(b.reg, ho);
    auto port = http.bind();
    if (!port) {
        for (const auto& c : cases) b.report->fail(c.id, c.label, "browser mode did not bind: " + port.error().text());
        return;
    }
    std::thread served([&] { (void)http.serve(); });

    httplib::Server echo;
    std::string echoBody;
    httplib::Headers echoHeaders;
    echo.Post(R"(/api/call/([^/]+))", [&](const httplib::Request&, httplib::Response& res) {
        res.headers.insert(echoHeaders.begin(), echoHeaders.end());
        res.set_content(echoBody, "application/json; charset=utf-8");
    });
    echo.set_tcp_nodelay(true);
    int echoPort = echo.bind_to_any_port("127.0.0.1");
    std::thread echoed([&] { echo.listen_after_bind(); });

    httplib::Client ours("127.0.0.1", *port), ref("127.0.0.1", echoPort);
    // As a browser does: one kept-alive connection with Nagle's algorithm off.
    for (httplib::Client* c : {&ours, &ref}) {
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
    }
    const httplib::Headers headers = {{"X-Tallowbrook-Token", http.token()}};

    for (const auto& c : cases) {
        if (!b.wanted(c.id)) continue;
        try {
            const std::string body = dumpAnswer(c.args);
            const std::string path = std::string("/api/call/") + c.name;
            auto first = ours.Post(path.c_str(), headers, body, "application/json");
            if (!first || first->status != 200) throw Mismatch{std::string(c.name) + " over HTTP did not answer 200"};
            const std::string direct = b.answerText(c.name, c.args);
            if (core::Json::parse(first->body) != core::Json::parse(direct))
                throw Mismatch{std::string(c.name) + " answered differently over HTTP"};
            echoBody = first->body;
            // httplib writes the framing headers of every answer itself.
            echoHeaders.clear();
            for (const auto& [k, v] : first->headers)
                if (k != "Content-Length" && k != "Content-Type" && k != "Keep-Alive" && k != "Connection")
                    echoHeaders.emplace(k, v);
            auto p = timePair(
                b.opt.runs, b.opt.warmup,
                [&] {
                    auto res = ours.Post(path.c_str(), headers, body, "application/json");
                    if (!res || res->status != 200) throw Mismatch{"browser mode call failed"};
                },
                [&] {
                    (void)b.answerText(c.name, c.args);
                    auto res = ref.Post(path.c_str(), headers, body, "application/json");
                    if (!res || res->body.size() != echoBody.size()) throw Mismatch{"echo failed"};
                });
            Row r;
            r.id = c.id;
            r.workload = c.label;
            r.reference =
                "the same call in-process, plus an HTTP echo of the same request and answer bytes, headers "
                "included, on a plain cpp-httplib server";
            r.take(p);
            r.targetRatio = 1.2;
            r.extra["answer_bytes"] = echoBody.size();
            b.report->add(std::move(r));
        } catch (const Mismatch& m) {
            b.report->fail(c.id, c.label, m.what);
        }
    }
    ours.stop();
    ref.stop();
    echo.stop();
    http.stop();
    echoed.join();
    served.join();
}

}  // namespace bench
