#include "shell/http_shell.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/store.h"
#include "base/text.h"
#include "shell/bridge.h"
#include "shell/file_names.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBridgePath = "/tallowbrook-bridge.js";
constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr int kPollSeconds = 25;
constexpr std::size_t kMaxJsonAnswer = 1u << 20;

std::string randomToken() {
    unsigned char b[24];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char c : b) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Equal but for the case of ASCII letters: how httplib's map compares header names, and how
// Host and Origin values are matched against the accepted ones.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The first value of a header, as get_header_value gives it (equal names keep their order in
// the map). A request carries a handful of headers: a scan costs less than the map's lookup,
// which lowers both names character by character through the C library on every step.
const std::string* headerValue(const httplib::Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (equalNoCase(k, name)) return &v;
    return nullptr;
}

// Our header values are constants without CR or LF: they go straight into the map, without
// set_header's per-character check.
void addHeader(httplib::Response& res, const char* name, const char* value) { res.headers.emplace(name, value); }

void sendJson(httplib::Response& res, int status, const core::Json& body) {
    res.status = status;
    addHeader(res, "Cache-Control", "no-store");
    // As set_content, without copying the text once more.
    res.body = dumpJson(body);
    for (auto it = res.headers.begin(); it != res.headers.end();)
        it = equalNoCase(it->first, "Content-Type") ? res.headers.erase(it) : std::next(it);
    addHeader(res, "Content-Type", kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& text) {
    sendJson(res, status, core::Json{{"error", text}});
}

// The folder saved files go to, created when missing.
base::Result<std::string> exportFolder(const std::string& configured) {
    std::error_code ec;
    std::string dir = configured;
    if (dir.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home && fs::is_directory(fs::path(home) / "Downloads", ec)) {
            dir = (fs::path(home) / "Downloads").string();
        } else {
            auto data = core::ResolveDataDir();
            if (!data) return data.error();
            dir = (fs::path(*data) / "exports").string();
        }
    }
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return base::Error("无法创建导出文件夹：" + dir);
    return dir;
}

// Uploads handed to open dialogs during the call running on this thread; removed when the
// call has answered.
thread_local std::vector<std::string>* tlUploads = nullptr;

void removeUpload(const std::string& path) {
    std::error_code ec;
    fs::path p(path);
    fs::remove(p, ec);
    fs::remove(p.parent_path(), ec);
}

}  // namespace

// The dialogs waiting for the page, shared by the server and the operations asking.
struct DialogHub {
    struct Pending {
        std::int64_t id = 0;
        bool save = false;
        std::string title, defaultName, folder;
        std::vector<app::FileFilter> filters;
        bool done = false;
        std::string path;
    };

    std::mutex mu;
    std::condition_variable cv;
    std::map<std::int64_t, std::shared_ptr<Pending>> open;
    std::int64_t nextId = 1;
    bool stopping = false;
    std::string exportDir;

    // Blocks the calling operation until the page answers (or the server stops: cancel).
    std::string ask(std::shared_ptr<Pending> p) {
        std::unique_lock g(mu);
        if (stopping) return {};
        p->id = nextId++;
        open[p->id] = p;
        cv.notify_all();
        cv.wait(g, [&] { return p->done || stopping; });
        open.erase(p->id);
        return p->done ? p->path : std::string();
    }

    // REQUIRES: mu is held.
    void answer(const std::shared_ptr<Pending>& p, std::string path) {
        p->done = true;
        p->path = std::move(path);
        open.erase(p->id);
        cv.notify_all();
    }

    void stop() {
        std::lock_guard g(mu);
        stopping = true;
        cv.notify_all();
    }
};

namespace {

class HttpDialogs : public app::Dialogs {
public:
    explicit HttpDialogs(std::shared_ptr<DialogHub> hub) : hub_(std::move(hub)) {}

    base::Result<std::string> saveFile(const std::string& defaultName, const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override {
        auto folder = exportFolder(hub_->exportDir);
        if (!folder) return folder.error();
        auto p = std::make_shared<DialogHub::Pending>();
        p->save = true;
        p->title = title;
        p->defaultName = defaultName;
        p->filters = filters;
        p->folder = *folder;
        return hub_->ask(p);
    }

    base::Result<std::string> openFile(const std::string& title,
                                       const std::vector<app::FileFilter>& filters) override {
        auto p = std::make_shared<DialogHub::Pending>();
        p->title = title;
        p->filters = filters;
        std::string path = hub_->ask(p);
        if (!path.empty() && tlUploads) tlUploads->push_back(path);
        return path;
    }

private:
    std::shared_ptr<DialogHub> hub_;
};

core::Json dialogJson(const DialogHub::Pending& p) {
    core::Json f = core::Json::array();
    for (const auto& x : p.filters) f.push_back({{"displayName", x.displayName}, {"pattern", x.pattern}});
    core::Json j = {{"id", p.id},
                    {"kind", p.save ? "save" : "open"},
                    {"title", p.title},
                    {"defaultName", p.defaultName},
                    {"filters", f}};
    if (p.save) j["folder"] = p.folder;
    return j;
}

}  // namespace

struct HttpShell::Impl {
    const app::Registry& registry;
    HttpOptions options;
    httplib::Server server;
    std::shared_ptr<DialogHub> hub = std::make_shared<DialogHub>();
    std::shared_ptr<HttpDialogs> dialogs = std::make_shared<HttpDialogs>(hub);
    std::string token = randomToken();
    int port = 0;
    std::string indexHtml;  // the page document with the bridge script added
    std::string bridge;
    std::string uploadRoot;  // private temporary folder for files handed to open dialogs
    std::atomic<bool> stopped{false};
    int listenFd = -1;  // the listening socket, once made

    Impl(const app::Registry& r, HttpOptions o) : registry(r), options(std::move(o)) {
        hub->exportDir = options.exportDir;
    }

    // The accepted Host and Origin values (lower case) and the cookie's name, set once bound.
    std::string hostIp, hostName, originIp, originName, cookie;

    void setPort(int p) {
        port = p;
        std::string suffix(1, ':');
        suffix += std::to_string(p);
        hostIp = "127.0.0.1" + suffix;
        hostName = "localhost" + suffix;
        originIp = "http://127.0.0.1" + suffix;
        originName = "http://localhost" + suffix;
        cookie = "tallowbrook_" + std::to_string(p);
    }

    bool hostAllowed(const httplib::Request& req) const {
        const std::string* host = headerValue(req.headers, "Host");
        std::string_view h = host ? std::string_view(*host) : std::string_view();
        return equalNoCase(h, hostIp) || equalNoCase(h, hostName);
    }

    bool originAllowed(const httplib::Request& req) const {
        const std::string* o = headerValue(req.headers, "Origin");
        if (!o) return true;
        return equalNoCase(*o, originIp) || equalNoCase(*o, originName);
    }

    bool tokenPresented(const httplib::Request& req) const {
        if (const std::string* t = headerValue(req.headers, "X-Tallowbrook-Token")) return sameSecret(*t, token);
        const std::string* jar = headerValue(req.headers, "Cookie");
        if (!jar) return false;
        const std::string& cookies = *jar;
        std::string want = cookie + "=";
        std::size_t at = 0;
        while (at < cookies.size()) {
            std::size_t end = cookies.find(';', at);
            if (end == std::string::npos) end = cookies.size();
            std::string c = base::trim(cookies.substr(at, end - at));
            if (c.rfind(want, 0) == 0 && sameSecret(c.substr(want.size()), token)) return true;
            at = end + 1;
        }
        return false;
    }

    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res) {
        if (!hostAllowed(req)) {
            sendError(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/api/", 0) == 0 && (!originAllowed(req) || !tokenPresented(req))) {
            sendError(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    static void pageHeaders(httplib::Response& res) {
        res.set_header("Content-Security-Policy", kContentSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-cache");
    }

    void servePage(const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("token")) {
            if (!sameSecret(req.get_param_value("token"), token)) {
                sendError(res, 403, "forbidden");
                return;
            }
            // The token moves into a cookie the page's script cannot read, and out of the
            // address bar.
            res.set_header("Set-Cookie", cookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
            res.status = 303;
            res.set_header("Location", "/");
            res.set_header("Cache-Control", "no-store");
            return;
        }
        pageHeaders(res);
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
        core::Json answer;
        if (args.is_discarded()) {
            answer = {{"ok", false}, {"error", app::kArgMessage}};
        } else {
            std::vector<std::string> uploads;
            tlUploads = &uploads;
            answer = registry.call(name, args);
            tlUploads = nullptr;
            for (const auto& u : uploads) removeUpload(u);
        }
        sendJson(res, 200, answer);
    }

    void servePoll(const httplib::Request& req, httplib::Response& res) {
        std::int64_t after = 0;
        int wait = kPollSeconds;
        try {
            if (req.has_param("after")) after = std::stoll(req.get_param_value("after"));
            if (req.has_param("wait")) wait = std::clamp(std::stoi(req.get_param_value("wait")), 0, kPollSeconds);
        } catch (const std::exception&) {
            sendError(res, 400, "bad query");
            return;
        }
        std::unique_lock g(hub->mu);
        std::shared_ptr<DialogHub::Pending> found;
        auto ready = [&] {
            if (hub->stopping) return true;
            auto it = hub->open.upper_bound(after);
            if (it != hub->open.end()) found = it->second;
            return found != nullptr;
        };
        hub->cv.wait_for(g, std::chrono::seconds(wait), ready);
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
        std::string dirTemplate = uploadRoot + "/XXXXXX";
        if (!mkdtemp(dirTemplate.data())) return base::Error("无法保存上传的文件");
        std::string path = dirTemplate + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

    void serveAnswer(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::int64_t id = 0;
        try {
            id = std::stoll(req.matches[1]);
        } catch (const std::exception&) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        std::shared_ptr<DialogHub::Pending> p;
        {
            std::lock_guard g(hub->mu);
            if (auto it = hub->open.find(id); it != hub->open.end() && !it->second->done) p = it->second;
        }
        if (!p) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        std::string type = base::asciiLower(req.get_header_value("Content-Type"));
        if (type.rfind("application/octet-stream", 0) == 0) {
            if (p->save) {
                sendError(res, 400, "保存对话框需要文件名");
                return;
            }
            std::string name = percentDecode(req.get_header_value("X-File-Name"));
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
            if (!settle(p, *path)) {
                removeUpload(*path);
                sendError(res, 404, "该对话框已关闭");
                return;
            }
            sendJson(res, 200, {{"ok", true}});
            return;
        }
        if (type.rfind("application/json", 0) != 0) {
            sendError(res, 415, "不支持的内容类型");
            return;
        }
        std::string body;
        bool tooBig = false;
        reader([&](const char* data, std::size_t len) {
            if (body.size() + len > kMaxJsonAnswer) {
                tooBig = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        core::Json a = tooBig ? core::Json() : core::Json::parse(body, nullptr, false);
        if (!a.is_object()) {
            sendError(res, 400, "应答格式不正确");
            return;
        }
        if (a.value("cancel", false) == true) {
            settle(p, "");
            sendJson(res, 200, {{"ok", true}});
            return;
        }
        if (!p->save) {
            sendError(res, 400, "打开对话框需要上传文件");
            return;
        }
        auto nameIt = a.find("name");
        std::string name = nameIt != a.end() && nameIt->is_string() ? nameIt->get<std::string>() : "";
        name = base::trim(name);
        if (auto st = checkFileName(name); !st) {
            sendError(res, 400, st.error().text());
            return;
        }
        std::string file = withExtension(name, filterExtension(p->filters));
        std::string path = (fs::path(p->folder) / file).string();
        std::error_code ec;
        if (fs::exists(fs::symlink_status(path, ec)) && !(a.contains("overwrite") && a["overwrite"] == true)) {
            sendError(res, 409, "文件“" + file + "”已存在");
            return;
        }
        if (!settle(p, path)) {
            sendError(res, 404, "该对话框已关闭");
            return;
        }
        sendJson(res, 200, {{"ok", true}, {"path", path}});
    }

    bool settle(const std::shared_ptr<DialogHub::Pending>& p, std::string path) {
        std::lock_guard g(hub->mu);
        if (p->done || hub->stopping || !hub->open.count(p->id)) return false;
        hub->answer(p, std::move(path));
        return true;
    }

    void routes() {
        server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server.set_keep_alive_timeout(2);
        // Answers go out at once: with Nagle's algorithm a small answer waits for the
        // client's delayed acknowledgement, some 40 ms on every call.
        server.set_tcp_nodelay(true);
        // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would let a
        // second copy of the program share a port that is in use instead of failing.
        server.set_socket_options([this](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listenFd = sock;
        });
        server.set_payload_max_length(std::max<std::size_t>(options.maxUpload, 256u << 20));
        server.set_pre_routing_handler([this](const auto& req, auto& res) { return gate(req, res); });
        // Every answer carries the page's policy, refusals and JSON included.
        server.set_post_routing_handler([](const auto&, auto& res) {
            if (!headerValue(res.headers, "Content-Security-Policy"))
                addHeader(res, "Content-Security-Policy", kContentSecurityPolicy);
        });
        server.set_exception_handler([](const auto&, auto& res, std::exception_ptr) {
            sendError(res, 500, "服务器内部错误");
        });
        server.Get(R"(/(?!api/).*)", [this](const auto& req, auto& res) { servePage(req, res); });
        server.Post(R"(/api/call/([^/]+))", [this](const auto& req, auto& res) { serveCall(req, res); });
        server.Get("/api/dialog", [this](const auto& req, auto& res) { servePoll(req, res); });
        server.Post(R"(/api/dialog/(\d+))",
                    [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& r) {
                        serveAnswer(req, res, r);
                    });
    }
};

HttpShell::HttpShell(const app::Registry& registry, HttpOptions options)
    : impl_(std::make_unique<Impl>(registry, std::move(options))) {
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
    m.bridge = bridgeScript(m.registry.names(), "http");
    m.routes();
}

HttpShell::~HttpShell() {
    stop();
    if (!impl_->uploadRoot.empty()) {
        std::error_code ec;
        fs::remove_all(impl_->uploadRoot, ec);
    }
}

base::Result<int> HttpShell::bind() {
    Impl& m = *impl_;
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "tallowbrook-upload-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return base::Error("无法创建临时文件夹：" + std::string(std::strerror(errno)));
    m.uploadRoot = tmpl;
    if (m.options.port < 0 || m.options.port > 65535) return base::Error("端口号无效");
    if (m.options.port == 0) {
        int p = m.server.bind_to_any_port("127.0.0.1");
        if (p <= 0) return base::Error("无法在 127.0.0.1 上监听");
        m.setPort(p);
    } else {
        if (!m.server.bind_to_port("127.0.0.1", m.options.port))
            return base::Error("无法在 127.0.0.1:" + std::to_string(m.options.port) + " 上监听（端口可能已被占用）");
        m.setPort(m.options.port);
    }
    // httplib listens with a queue of 5: a burst of new connections overflows it, and the
    // requests that then arrive late are dropped unanswered. Listening again only enlarges it.
    if (m.listenFd >= 0) ::listen(m.listenFd, SOMAXCONN);
    return m.port;
}

std::string HttpShell::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

const std::string& HttpShell::token() const { return impl_->token; }

std::shared_ptr<app::Dialogs> HttpShell::dialogs() const { return impl_->dialogs; }

base::Status HttpShell::serve() {
    if (impl_->stopped) return {};
    if (!impl_->server.listen_after_bind() && !impl_->stopped) return base::Error("浏览器模式的服务意外停止");
    return {};
}

void HttpShell::stop() {
    impl_->stopped = true;
    impl_->hub->stop();
    impl_->server.stop();
}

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

    HttpShell shell(registry, std::move(options));
    auto port = shell.bind();
    if (!port) return port.error();

    auto ctx = std::make_shared<app::ShellContext>();
    ctx->dialogs = shell.dialogs();
    ctx->logError = [](const std::string& text) { std::fprintf(stderr, "tallowbrook: error: %s\n", text.c_str()); };
    if (startup) startup(ctx);

    std::printf("Tallowbrook serving on %s\n", shell.url().c_str());
    std::fflush(stdout);

    std::thread waiter([&] {
        char c;
        while (::read(stopPipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        shell.stop();
    });
    base::Status st = shell.serve();
    onStopSignal(0);  // wakes the waiter when serving ended on its own
    waiter.join();
    if (shutdown) shutdown();
    return st;
}

}  // namespace shell
