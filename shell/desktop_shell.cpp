#include "shell/desktop_shell.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/bridge.h"
#include "shell/call_threads.h"
#include "shell/desktop_state.h"

namespace shell {

const char* const kPageUri = "tallowbrook://app/";
const char* const kDesktopId = "cn.chenglan.Tallowbrook";
const char* const kPageLanguage = "zh-CN";

namespace {

constexpr const char* kScheme = "tallowbrook";
constexpr const char* kHandler = "tallowbrook";
constexpr const char* kCloseTitle = "关闭窗口";
constexpr const char* kCloseQuestion = "当前页面有未保存的修改，关闭窗口后这些修改将丢失。确定关闭吗？";

// A reply on its way from an operation thread to the main thread.
struct Reply {
    std::shared_ptr<State> state;
    std::string script;
};

gboolean deliverReply(gpointer data) {
    auto* r = static_cast<Reply*>(data);
    // The window may have closed meanwhile: then the page is gone and the reply is dropped.
    if (r->state->view)
        webkit_web_view_evaluate_javascript(r->state->view, r->script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

// Passed as the destroy callback of the posted reply, so deliverReply must not delete the reply
// itself.
void freeReply(gpointer data) { delete static_cast<Reply*>(data); }

void startCall(const std::shared_ptr<State>& st, BridgeCall call) {
    // Raised before the thread starts, so a call that has been accepted is counted from the first
    // moment.
    st->inFlight++;
    std::thread([st, call = std::move(call)]() {
        core::Json answer;
        // A message whose arguments could not be used still has an id, so the page gets an error
        // answer for it instead of a call that never settles.
        if (!call.error.empty()) {
            answer = {{"ok", false}, {"error", call.error}};
        } else {
            answer = st->registry.call(call.name, call.args);
        }
        auto* r = new Reply{st, replyScript(call.id, answer)};
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliverReply, r, freeReply);
        // Lowered only after the reply has been handed over, so a count of zero means no reply is
        // still to be posted.
        st->inFlight--;
    }).detach();
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // Owned by the signal connection, which deletes it when the handler is disconnected; it serves
    // every message and must not be freed here.
    auto* holder = static_cast<std::shared_ptr<State>*>(data);
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    // The page posts its call as JSON text. Anything else is dropped unanswered, as no id can be
    // read from it.
    if (!jsc_value_is_string(v)) return;
    gchar* text = jsc_value_to_string(v);
    auto call = parseBridgeCall(text ? text : "");
    g_free(text);
    if (!call) {
        std::fprintf(stderr, "tallowbrook: a bridge message without a call id was ignored\n");
        return;
    }
    startCall(*holder, std::move(*call));
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    auto* st = static_cast<State*>(data);
    // Only the first finished load shows the window. A reload after the web process ended finds
    // shown set and does not raise the window over the user's other work.
    if (ev != WEBKIT_LOAD_FINISHED || st->shown || !st->window) return;
    st->shown = true;
    gtk_widget_show(st->window);
    gtk_window_present(GTK_WINDOW(st->window));
}

void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    std::fprintf(stderr, "tallowbrook: the page's web process ended; loading the page again\n");
    webkit_web_view_load_uri(view, kPageUri);
}

// The user closes the window: the page may hold work not yet saved, so it has its say first
// (beforeunload); the window goes once the web view agrees ("close").
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* st = static_cast<State*>(data);
    if (!st->view || !st->shown) return FALSE;
    // A second close while the question is up waits for its answer.
    if (!st->asking) webkit_web_view_try_close(st->view);
    return TRUE;
}

void onViewClose(WebKitWebView*, gpointer data) {
    auto* st = static_cast<State*>(data);
    if (st->window) gtk_widget_destroy(st->window);
}

// The page objects to being left: the question in the page's language, staying the default.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* d, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(d) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* st = static_cast<State*>(data);
    GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(st->window),
                                            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", kCloseQuestion);
    gtk_window_set_title(GTK_WINDOW(ask), kCloseTitle);
    gtk_dialog_add_buttons(GTK_DIALOG(ask), "取消", GTK_RESPONSE_CANCEL, "关闭窗口", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_CANCEL);
    st->asking = true;
    const bool leave = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
    st->asking = false;
    gtk_widget_destroy(ask);
    webkit_script_dialog_confirm_set_confirmed(d, leave);
    return TRUE;
}

void onDestroy(GtkWidget*, gpointer data) {
    auto* st = static_cast<State*>(data);
    // Both pointers are cleared before the loop is told to quit, since replies and close requests
    // may still be queued and test them first.
    st->view = nullptr;
    st->window = nullptr;
    gtk_main_quit();
}

// Serves the embedded files at tallowbrook://app/.
void onSchemeRequest(WebKitURISchemeRequest* req, gpointer data) {
    auto* st = static_cast<State*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(req);
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    const PageFile* f = nullptr;
    if (isPageAddress(uri) && (!method || g_strcmp0(method, "GET") == 0))
        f = findPageFile(st->options.page, uri + std::char_traits<char>::length(kPageUri));
    // A miss (a "../" or encoded path included: names are matched exactly) is a 404 that
    // carries the policy like every other answer.
    static const char kNotFound[] = "not found";
    const unsigned char* bytes = f ? f->data : reinterpret_cast<const unsigned char*>(kNotFound);
    // The terminating NUL is left out: the array is 10 bytes and the body 9.
    gsize size = f ? f->size : sizeof kNotFound - 1;
    // The stream borrows the bytes, with no copy and no free function, so page file data must stay
    // in memory until WebKit has read it.
    GInputStream* in = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(resp, f ? 200 : 404, f ? "OK" : "Not Found");
    std::string type = f ? f->mediaType : "text/plain; charset=utf-8";
    // WebKit's content type takes the bare media type, so "text/plain; charset=utf-8" is cut to
    // "text/plain". Without a ";" the whole text is kept. The header below carries the full value.
    webkit_uri_scheme_response_set_content_type(resp, type.substr(0, type.find(';')).c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", type.c_str());
    soup_message_headers_append(h, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(h, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes h
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(in);
}

// The web view's profile: $XDG_DATA_HOME (or ~/.local/share) / <executable name>.
std::string profileDir() {
    // Fallback when the link cannot be read. Otherwise the name follows the executable, so a copy
    // started under another file name has a profile of its own.
    std::string name = "tallowbrook";
    if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
        gchar* base = g_path_get_basename(exe);
        name = base;
        g_free(base);
        g_free(exe);
    }
    gchar* dir = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
    std::string out = dir;
    g_free(dir);
    return out;
}

gboolean closeWindow(gpointer data) {
    auto* st = static_cast<std::shared_ptr<State>*>(data);
    // Null before run has made the window and after it is gone; closing is then a no-op. The state
    // reference is released by freeStateRef, not here.
    if ((*st)->window) gtk_window_close(GTK_WINDOW((*st)->window));
    return G_SOURCE_REMOVE;
}


// The page's date pickers are GTK calendars, which name months and weekdays in the language
// of LC_TIME: Chinese, like the page, wherever the system has a Chinese locale. GTK reads those
// names through the LC_CTYPE character set, so a non-UTF-8 one (the C locale) becomes C.UTF-8.
void useChineseCalendarNames() {
    // A failed setlocale changes nothing, so without either Chinese locale the user's own settings
    // stay as they are.
    if (!std::setlocale(LC_TIME, "zh_CN.UTF-8") && !std::setlocale(LC_TIME, "zh_CN.utf8")) return;
    if (!g_get_charset(nullptr)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The window's icon: the icon theme's when the package has installed it there (every size
// it has), else the page's own logo, so that a build tree's program shows it too.
void setWindowIcon(GtkWindow* win, PageFiles page) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kDesktopId)) {
        gtk_window_set_icon_name(win, kDesktopId);
        return;
    }
    const PageFile* logo = findPageFile(page, "assets/chenglan-logo.png");
    if (!logo) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, logo->data, logo->size, nullptr);
    // The loader must be closed even when the write failed, so the close comes first in the
    // expression; "ok && close" would skip it.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The picture belongs to the loader. The window takes its own reference, so the loader can be
    // released right after.
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(win, pixbuf);
    g_object_unref(loader);
}

}  // namespace

DesktopShell::DesktopShell(const app::Registry& registry, DesktopOptions options)
    : state_(std::make_shared<State>(registry, std::move(options))) {
    limitCallArenas();
}

DesktopShell::~DesktopShell() = default;

int DesktopShell::callsInFlight() const { return state_->inFlight.load(); }

void DesktopShell::close() {
    // The callback gets its own reference to the state, so it stays valid even if the shell object
    // is destroyed before the main loop runs it.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, closeWindow, new std::shared_ptr<State>(state_),
                               freeStateRef);
}

base::Status DesktopShell::run() {
    State& st = *state_;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        return base::Error("没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置）；"
                           "没有桌面时可用浏览器模式启动：tallowbrook --serve");
    // The window's class and application id are the desktop entry's: the name before GTK starts,
    // the class after (GTK's start would set it to the name with a capital first letter).
    g_set_prgname(kDesktopId);
    if (!gtk_init_check(nullptr, nullptr))
        return base::Error(std::string("无法打开图形显示 ") + (display && *display ? display : wayland) +
                           "；没有桌面时可用浏览器模式启动：tallowbrook --serve");
    gdk_set_program_class(kDesktopId);
    // GTK takes the user's locale for its dialogs; numbers are still written the C way.
    std::setlocale(LC_NUMERIC, "C");
    useChineseCalendarNames();

    // Profile folder, private to the user.
    std::string profile = profileDir();
    g_mkdir_with_parents(profile.c_str(), 0700);
    std::string cache = profile + "/cache";
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const char* const languages[] = {kPageLanguage, nullptr};
    webkit_web_context_set_preferred_languages(ctx, languages);
    webkit_web_context_register_uri_scheme(ctx, kScheme, onSchemeRequest, &st, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
    refuseDownloads(ctx);

    // The bridge: window.App before the page's own script, calls through the message handler.
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string script = bridgeScript(st.registry.names(), "desktop");
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    auto* holder = new std::shared_ptr<State>(state_);
    g_signal_connect_data(ucm, "script-message-received::tallowbrook", G_CALLBACK(onScriptMessage), holder,
                          freeStateClosure,
                          GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(ucm, kHandler);
    addPrintScript(state_, ucm);

    WebKitSettings* settings = lockedDownSettings(st.options.mockCaptureDevices);

    GtkWidget* viewWidget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                                    ucm, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    st.view = WEBKIT_WEB_VIEW(viewWidget);
    const WindowSettings& ws = st.options.window;
    GdkRGBA bg{ws.red / 255.0, ws.green / 255.0, ws.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(st.view, &bg);
    handlePrints(state_);
    g_signal_connect(st.view, "load-changed", G_CALLBACK(onLoadChanged), &st);
    g_signal_connect(st.view, "web-process-terminated", G_CALLBACK(onWebProcessGone), &st);
    g_signal_connect(st.view, "script-dialog", G_CALLBACK(onScriptDialog), &st);
    g_signal_connect(st.view, "close", G_CALLBACK(onViewClose), &st);

    // The window: hidden until the page has loaded, centred, opaque page-coloured background.
    st.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(st.window);
    gtk_window_set_title(win, ws.title.c_str());
    gtk_window_set_default_size(win, ws.width, ws.height);
    GdkGeometry geo{};
    geo.min_width = ws.minWidth;
    geo.min_height = ws.minHeight;
    gtk_window_set_geometry_hints(win, nullptr, &geo, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(win, ws.resizable);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    setWindowIcon(win, st.options.page);
    GtkCssProvider* css = gtk_css_provider_new();
    gchar* rule = g_strdup_printf("window { background-color: #%02x%02x%02x; }", ws.red, ws.green, ws.blue);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    g_free(rule);
    gtk_style_context_add_provider(gtk_widget_get_style_context(st.window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(st.window), viewWidget);
    gtk_widget_show(viewWidget);
    lockDown(st);
    g_signal_connect(st.window, "delete-event", G_CALLBACK(onDeleteEvent), &st);
    g_signal_connect(st.window, "destroy", G_CALLBACK(onDestroy), &st);
    gtk_widget_grab_focus(viewWidget);

    st.dialogs = std::make_shared<DesktopDialogs>(win);
    webkit_web_view_load_uri(st.view, kPageUri);

    auto context = std::make_shared<app::ShellContext>();
    context->dialogs = st.dialogs;
    context->logError = [](const std::string& text) { std::fprintf(stderr, "tallowbrook: error: %s\n", text.c_str()); };
    std::thread startup([&st, context] {
        if (st.options.startup) st.options.startup(context);
    });

    // SIGINT and SIGTERM close the window, so the store still closes cleanly; the page is not
    // asked: nobody may be there to answer.
    auto onSignal = +[](gpointer p) -> gboolean {
        auto* s = static_cast<State*>(p);
        if (s->window) gtk_widget_destroy(s->window);
        return G_SOURCE_CONTINUE;
    };
    guint sigInt = g_unix_signal_add(SIGINT, onSignal, &st);
    guint sigTerm = g_unix_signal_add(SIGTERM, onSignal, &st);

    gtk_main();
    g_source_remove(sigInt);
    g_source_remove(sigTerm);

    st.dialogs->closeAll();
    startup.join();
    if (st.options.shutdown) st.options.shutdown();
    g_object_unref(ctx);
    return {};
}

}  // namespace shell
