#include "shell/http_shell.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "base/errno_text.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/system.h"
#include "shell/bridge.h"
#include "shell/call_threads.h"
#include "shell/file_names.h"
#include "shell/proof.h"
#include "shell/request_gate.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBridgePath = "/tallowbrook-bridge.js";
constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr int kPollSeconds = 25;

std::string randomToken() {
    unsigned char b[24];
    platform::randomBytes(b, sizeof b);
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char c : b) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

bool isHeader(const std::string& k, const char* name) { return strcasecmp(k.c_str(), name) == 0; }

// Our header values are constants without CR or LF: they go straight into the map, without
// set_header's per-character check.
void addHeader(httplib::Response& res, const char* name, const char* value) { res.headers.emplace(name, value); }

void sendJson(httplib::Response& res, int status, const core::Json& body) {
    res.status = status;
    addHeader(res, "Cache-Control", "no-store");
    // As set_content, without copying the text once more.
    res.body = dumpJson(body);
    for (auto it = res.headers.begin(); it != res.headers.end();)
        it = isHeader(it->first, "Content-Type") ? res.headers.erase(it) : std::next(it);
    addHeader(res, "Content-Type", kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& text) {
    sendJson(res, status, core::Json{{"error", text}});
}

bool hasHeader(const httplib::Response& res, const char* name) {
    for (const auto& [k, v] : res.headers)
        if (isHeader(k, name)) return true;
    return false;
}

// A nonce the page chose: hex, long enough not to repeat.
bool validNonce(const std::string& n) {
    if (n.size() < 32 || n.size() > 256) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The page instance a request comes from (the bridge picks one per load and sends it with
// every call, poll and answer): hex of at most 64 digits; none for other clients.
bool pageOf(const httplib::Request& req, httplib::Response& res, std::string& page) {
    page = req.get_header_value("X-Tallowbrook-Page");
    bool ok = page.size() <= 64 &&
              std::all_of(page.begin(), page.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!ok) sendError(res, 400, "bad page");
    return ok;
}

}  // namespace

namespace {

constexpr const char* kUploadPrefix = "tallowbrook-upload-";

// Upload folders of browser modes that ended without clearing up (killed, or the machine
// lost power). A running one holds a lock on its folder; only this user's folders are
// looked at.
void removeOrphanUploads(const fs::path& tmp) {
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        struct stat st {};
        if (platform::utf8(dir.filename()).rfind(kUploadPrefix, 0) != 0 || ::lstat(dir.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::error_code rm;
        if (platform::FolderHold::abandoned(dir)) fs::remove_all(dir, rm);
    }
}

}  // namespace

struct HttpShell::Impl {
    const app::Registry& registry;
    HttpOptions options;
    GuardedServer server;
    std::shared_ptr<DialogHub> hub = std::make_shared<DialogHub>();
    std::shared_ptr<app::Dialogs> dialogs;
    std::string token = randomToken();
    std::optional<RequestGate> gate;  // once bound
    int port = 0;
    std::string indexHtml;  // the page document with the bridge script added
    std::string bridge;
    std::string uploadRoot;  // private temporary folder for files handed to open dialogs
    platform::FolderHold uploadHold;  // uploadRoot, held while the program runs
    std::atomic<bool> stopped{false};
    int listenFd = -1;  // the listening socket, once made
    std::string address;  // what url() gives, once bound
    std::mutex startMu;
    std::string startSecret;  // until the page has exchanged it
    std::optional<Heartbeat> heartbeat;  // with a start secret

    Impl(const app::Registry& r, HttpOptions o)
        : registry(r), options(std::move(o)), server(options.connections),
          dialogs(makeHttpDialogs(hub, options.exportDir, options.exportFallback)) {}

    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
        GateVerdict v = gate->check(req.method, req.path, req.headers);
        if (!v.allowed()) {
            sendError(res, v.status, v.error);
            return httplib::Server::HandlerResponse::Handled;
        }
        server.admitBody(static_cast<std::size_t>(v.bodyLength));
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // The address with the token is not kept in the cache.
    static void pageHeaders(httplib::Response& res, bool withToken) {
        res.set_header("Content-Security-Policy", kContentSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", withToken ? "no-store" : "no-cache");
    }

    void servePage(const httplib::Request& req, httplib::Response& res) {
        // The page takes the token from its address (the bridge keeps it in sessionStorage);
        // a wrong one is refused here already.
        if (req.has_param("token") && !sameSecret(req.get_param_value("token"), token)) {
            sendError(res, 403, "forbidden");
            return;
        }
        pageHeaders(res, req.has_param("token") || req.has_param("start"));
        if (req.path == "/" || req.path == "/index.html") {
            res.set_content(indexHtml, "text/html; charset=utf-8");
            return;
        }
        if (req.path == kBridgePath) {
            res.set_content(bridge, "text/javascript; charset=utf-8");
            return;
        }
        const PageFile* f = findPageFile(options.page, req.path);
        if (!f) {
            res.status = 404;
            res.set_content("not found", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(f->data), f->size, f->mediaType);
    }

    void serveCall(const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        // "[]", the arguments of most calls, needs no parser.
        core::Json args =
            req.body.empty() || req.body == "[]" ? core::Json::array() : parsePageJson(req.body);
        std::string page;
        if (!pageOf(req, res, page)) return;
        core::Json answer;
        if (args.is_discarded()) {
            answer = {{"ok", false}, {"error", app::kArgMessage}};
        } else {
            CallUploads uploads;
            CallPage from(page, [] { return GuardedServer::clientGone(); });
            answer = registry.call(name, args);
        }
        sendJson(res, 200, answer);
    }

    // {"nonce": hex} → {"proof": HMAC-SHA256(token, nonce)}: the page checks it before it
    // sends a password, so a program that took the port after this one ended learns none.
    void serveChallenge(const httplib::Request& req, httplib::Response& res) {
        core::Json q = core::Json::parse(req.body, nullptr, false);
        auto n = q.is_object() ? q.find("nonce") : q.end();
        if (!q.is_object() || n == q.end() || !n->is_string() || !validNonce(n->get<std::string>())) {
            sendError(res, 400, "bad challenge");
            return;
        }
        sendJson(res, 200, {{"proof", hmacSha256Hex(token, n->get<std::string>())}});
    }

    // {"secret": SECRET} → {"token": TOKEN}, once: the secret dies with its first exchange.
    void serveStart(const httplib::Request& req, httplib::Response& res) {
        core::Json q = parsePageJson(req.body);
        auto s = q.is_object() ? q.find("secret") : q.end();
        std::lock_guard lock(startMu);
        if (s == q.end() || !s->is_string() || startSecret.empty() || !sameSecret(s->get<std::string>(), startSecret)) {
            sendError(res, 403, "forbidden");
            return;
        }
        startSecret.clear();
        sendJson(res, 200, {{"token", token}});
    }

    // {} from an open page, {"hidden": true} from one out of sight, {"closing": true} from one
    // that is going away.
    void serveHeartbeat(const httplib::Request& req, httplib::Response& res) {
        std::string page;
        if (!pageOf(req, res, page)) return;
        core::Json q = parsePageJson(req.body);
        if (!q.is_object()) {
            sendError(res, 400, "bad heartbeat");
            return;
        }
        if (q.value("closing", false) == true) heartbeat->closing(page, Heartbeat::Clock::now());
        else heartbeat->beat(page, Heartbeat::Clock::now(), q.value("hidden", false) == true);
        sendJson(res, 200, {{"ok", true}});
    }

    void servePoll(const httplib::Request& req, httplib::Response& res) {
        std::string page;
        if (!pageOf(req, res, page)) return;
        std::int64_t after = 0;
        int wait = kPollSeconds;
        try {
            if (req.has_param("after")) after = std::stoll(req.get_param_value("after"));
            if (req.has_param("wait")) wait = std::clamp(std::stoi(req.get_param_value("wait")), 0, kPollSeconds);
        } catch (const std::exception&) {
            sendError(res, 400, "bad query");
            return;
        }
        auto found = hub->next(after, page, std::chrono::seconds(wait), [] { return GuardedServer::clientGone(); });
        if (!found) {
            res.status = 204;
            res.set_header("Cache-Control", "no-store");
            return;
        }
        sendJson(res, 200, dialogJson(*found));
    }

    // Stores an upload in its own folder under uploadRoot; gives its path.
    base::Result<std::string> storeUpload(const std::string& name, const httplib::ContentReader& reader,
                                          int& status) {
        const std::string dir = platform::makePrivateFolder(uploadRoot + "/");
        if (dir.empty()) return base::Error("无法保存上传的文件");
        std::string path = dir + "/" + name;
        int fd = platform::openFile(platform::pathFromUtf8(path), platform::Open::CreateNew);
        if (fd < 0) {
            removeUpload(path);
            return base::Error("无法保存上传的文件");
        }
        std::size_t total = 0;
        bool tooBig = false, writeFailed = false;
        bool ok = reader([&](const char* data, std::size_t len) {
            total += len;
            if (total > options.maxUpload) {
                tooBig = true;
                return false;
            }
            while (len > 0) {
                ssize_t n = ::write(fd, data, len);
                if (n <= 0) {
                    writeFailed = true;
                    return false;
                }
                data += n;
                len -= static_cast<std::size_t>(n);
            }
            return true;
        });
        ::close(fd);
        if (!ok || tooBig || writeFailed) {
            removeUpload(path);
            status = tooBig ? 413 : 400;
            if (tooBig) return base::Error("文件过大，上限为 " + std::to_string(options.maxUpload >> 20) + " MB");
            return base::Error(writeFailed ? "无法保存上传的文件" : "上传未完成");
        }
        return path;
    }

    void serveUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     const std::shared_ptr<DialogHub::Pending>& p) {
        if (p->save) {
            sendError(res, 400, "保存对话框需要文件名");
            return;
        }
        // The page percent-encodes the name; httplib has decoded every header value once
        // already, and a second decoding would make "%252F" a separator.
        std::string name = req.get_header_value("X-File-Name");
        if (auto st = checkFileName(name); !st) {
            sendError(res, 400, st.error().text());
            return;
        }
        int status = 400;
        auto path = storeUpload(name, reader, status);
        if (!path) {
            sendError(res, status, path.error().text());
            return;
        }
        if (!hub->settle(p, *path)) {
            removeUpload(*path);
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        sendJson(res, 200, {{"ok", true}});
    }

    void serveAnswer(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string page;
        if (!pageOf(req, res, page)) return;
        std::int64_t id = 0;
        try {
            id = std::stoll(req.matches[1]);
        } catch (const std::exception&) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        auto p = hub->find(id, page);
        if (!p) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        // The gate let only these two types through.
        if (base::asciiLower(req.get_header_value("Content-Type")).rfind("application/octet-stream", 0) == 0)
            return serveUpload(req, res, reader, p);
        std::string body;
        reader([&](const char* data, std::size_t len) {
            body.append(data, len);
            return true;
        });
        core::Json a = parsePageJson(body);
        if (!a.is_object()) {
            sendError(res, 400, "应答格式不正确");
            return;
        }
        if (a.value("cancel", false) == true) {
            hub->settle(p, "");
            sendJson(res, 200, {{"ok", true}});
            return;
        }
        if (!p->save) {
            sendError(res, 400, "打开对话框需要上传文件");
            return;
        }
        auto nameIt = a.find("name");
        std::string name = nameIt != a.end() && nameIt->is_string() ? nameIt->get<std::string>() : "";
        auto file = saveFileName(base::trim(name), filterExtension(p->filters));
        if (!file) {
            sendError(res, 400, file.error().text());
            return;
        }
        std::string path = platform::utf8(platform::pathFromUtf8(p->folder) / platform::pathFromUtf8(*file));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)) && !(a.contains("overwrite") && a["overwrite"] == true)) {
            sendError(res, 409, "文件“" + *file + "”已存在");
            return;
        }
        if (!hub->settle(p, path)) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        sendJson(res, 200, {{"ok", true}, {"path", path}});
    }

    void routes() {
        // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would let a
        // second copy of the program share a port that is in use instead of failing.
        server.set_socket_options([this](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listenFd = sock;
        });
        server.set_payload_max_length(
            std::max<std::size_t>({options.maxUpload, GateLimits{}.callBody, GateLimits{}.jsonAnswer}));
        server.set_pre_routing_handler([this](const auto& req, auto& res) { return screen(req, res); });
        // Set in bind(), before the first connection is taken.
        server.setTrust([this](const std::string&, const std::string& target, const httplib::Headers& headers) {
            return gate && gate->bearsToken(target, headers);
        });
        // Every answer carries the page's policy, refusals and JSON included; a refusal or
        // an error closes its connection.
        server.set_post_routing_handler([](const auto&, auto& res) {
            if (!hasHeader(res, "Content-Security-Policy"))
                addHeader(res, "Content-Security-Policy", kContentSecurityPolicy);
            GuardedServer::finishResponse(res);
        });
        server.set_exception_handler([](const auto&, auto& res, std::exception_ptr) {
            sendError(res, 500, "服务器内部错误");
        });
        server.Get(R"(/(?!api/).*)", [this](const auto& req, auto& res) { servePage(req, res); });
        server.Post(R"(/api/call/([^/]+))", [this](const auto& req, auto& res) { serveCall(req, res); });
        server.Post("/api/challenge", [this](const auto& req, auto& res) { serveChallenge(req, res); });
        server.Get("/api/dialog", [this](const auto& req, auto& res) { servePoll(req, res); });
        if (options.startSecret) {
            server.Post(std::string(RequestGate::kStartPath),
                        [this](const auto& req, auto& res) { serveStart(req, res); });
            server.Post("/api/heartbeat", [this](const auto& req, auto& res) { serveHeartbeat(req, res); });
        }
        server.Post(R"(/api/dialog/(\d+))",
                    [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
                        serveAnswer(req, res, r);
                    });
    }
};

HttpShell::HttpShell(const app::Registry& registry, HttpOptions options)
    : impl_(std::make_unique<Impl>(registry, std::move(options))) {
    limitCallArenas();
    Impl& m = *impl_;
    std::string page(findPageFile(m.options.page, "index.html") ? findPageFile(m.options.page, "index.html")->text()
                                                               : std::string_view());
    std::string tag = std::string("<script src=\"") + kBridgePath + "\"></script>";
    std::string lower = base::asciiLower(page);
    // A classic script runs before the page's module script wherever it stands in <head>.
    auto head = lower.find("</head>");
    if (head != std::string::npos) page.insert(head, tag);
    else page.insert(0, tag);
    m.indexHtml = page;
    m.bridge = bridgeScript(m.registry.names(), m.options.startSecret ? "window" : "http");
    if (m.options.startSecret) {
        m.startSecret = randomToken();
        m.heartbeat.emplace(Heartbeat::Clock::now(), m.options.heartbeat);
    }
    m.routes();
}

HttpShell::~HttpShell() {
    stop();
    impl_->uploadHold.release();
    if (!impl_->uploadRoot.empty()) {
        std::error_code ec;
        fs::remove_all(platform::pathFromUtf8(impl_->uploadRoot), ec);
    }
}

base::Result<int> HttpShell::bind() {
    Impl& m = *impl_;
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    removeOrphanUploads(tmp);
    const std::string tmpl = platform::makePrivateFolder(platform::utf8(tmp / kUploadPrefix));
    if (tmpl.empty())
        return base::wrap("无法创建临时文件夹", base::pathError(platform::utf8(tmp), errno, base::PathKind::Folder));
    m.uploadRoot = tmpl;
    if (int err = m.uploadHold.hold(platform::pathFromUtf8(tmpl)); err != 0)
        return base::wrap("无法创建临时文件夹", base::pathError(tmpl, err, base::PathKind::Folder));
    if (m.options.port < 0 || m.options.port > 65535) return base::Error("端口号无效");
    if (m.options.port == 0) {
        int p = m.server.bind_to_any_port("127.0.0.1");
        if (p <= 0) return base::Error("无法在 127.0.0.1 上监听");
        m.port = p;
    } else {
        if (!m.server.bind_to_port("127.0.0.1", m.options.port))
            return base::Error("无法在 127.0.0.1:" + std::to_string(m.options.port) + " 上监听（端口可能已被占用）");
        m.port = m.options.port;
    }
    GateLimits limits;
    limits.upload = m.options.maxUpload;
    m.gate.emplace(m.token, m.port, limits);
    // httplib listens with a queue of 5: a burst of new connections overflows it, and the
    // requests that then arrive late are dropped unanswered. Listening again only enlarges it.
    if (m.listenFd >= 0) ::listen(m.listenFd, SOMAXCONN);
    m.address = "http://127.0.0.1:" + std::to_string(m.port) +
                (m.options.startSecret ? "/?start=" + m.startSecret : "/?token=" + m.token);
    return m.port;
}

std::string HttpShell::url() const { return impl_->address; }

const std::string& HttpShell::token() const { return impl_->token; }

std::shared_ptr<app::Dialogs> HttpShell::dialogs() const { return impl_->dialogs; }

base::Result<bool> HttpShell::serve() {
    Impl& m = *impl_;
    bool listened = m.stopped || m.server.listen_after_bind();
    if (!listened && !m.stopped) return base::Error("浏览器模式的服务意外停止");
    return m.server.drain(m.options.stopGrace);
}

void HttpShell::stop() {
    impl_->stopped = true;
    impl_->hub->stop();
    impl_->server.stop();
    if (impl_->heartbeat) impl_->heartbeat->stop();
}

bool HttpShell::awaitWindowClosed() { return impl_->heartbeat && impl_->heartbeat->waitForEnd(); }

namespace {

// SIGINT and SIGTERM may land on any thread (libraries start some before main), so the
// handler only writes to a pipe; a waiting thread does the stopping.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    char c = 1;
    ssize_t n = ::write(stopPipe[1], &c, 1);
    (void)n;
}

}  // namespace

base::Status runBrowserMode(const app::Registry& registry, HttpOptions options,
                            const std::function<void(std::shared_ptr<app::ShellContext>)>& startup,
                            const std::function<void()>& shutdown) {
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return base::Error("无法准备信号处理");
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const bool watchWindow = options.startSecret;
    const auto openWindow = options.openWindow;
    HttpShell shell(registry, std::move(options));
    TB_TRY(shell.bind());

    auto ctx = std::make_shared<app::ShellContext>();
    ctx->dialogs = shell.dialogs();
    ctx->logError = [](const std::string& text) { std::fprintf(stderr, "tallowbrook: error: %s\n", text.c_str()); };
    if (startup) startup(ctx);

    std::printf("Tallowbrook serving on %s\n", shell.url().c_str());
    std::fflush(stdout);
    if (openWindow) {
        if (auto opened = openWindow(shell.url()); !opened) {
            if (shutdown) shutdown();
            return opened;
        }
    }

    std::thread waiter([&] {
        char c;
        while (::read(stopPipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        shell.stop();
    });
    std::thread window;
    if (watchWindow)
        window = std::thread([&] {
            if (shell.awaitWindowClosed()) shell.stop();
        });
    auto served = shell.serve();
    onStopSignal(0);  // wakes the waiter when serving ended on its own
    waiter.join();
    shell.stop();  // releases the window's watch when serving ended otherwise
    if (window.joinable()) window.join();
    if (shutdown) shutdown();
    if (served && !*served) {
        // A call still running after the grace period (a worker pinned in a slow hash, say)
        // would keep the process alive: the store is closed, the process ends around it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    TB_TRY(served);
    return {};
}

}  // namespace shell
