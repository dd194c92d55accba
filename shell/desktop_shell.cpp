#include "shell/desktop_shell.h"

#include <gdk/gdkkeysyms.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/bridge.h"
#include "shell/call_threads.h"
#include "shell/desktop_dialogs.h"
#include "shell/print_page.h"

namespace shell {

const char* const kPageUri = "tallowbrook://app/";
const char* const kDesktopId = "cn.chenglan.Tallowbrook";
const char* const kPageLanguage = "zh-CN";

namespace {
constexpr const char* kScheme = "tallowbrook";
constexpr const char* kHandler = "tallowbrook";
constexpr const char* kCloseTitle = "关闭窗口";
constexpr const char* kCloseQuestion = "当前页面有未保存的修改，关闭窗口后这些修改将丢失。确定关闭吗？";
constexpr const char kPrintScript[] = R"JS((function () {
  'use strict';
  const handler = window.webkit.messageHandlers['tallowbrook-print'];
  const print = window.print;
  Object.defineProperty(window, 'print', {
    value: function () {
      handler.postMessage(String(document.documentElement.getAttribute('data-print-page') || ''));
      return print.call(window);
    },
  });
})();)JS";
}  // namespace

struct DesktopShell::State {
    const app::Registry& registry;
    DesktopOptions options;
    GtkWidget* window = nullptr;       // main thread only
    WebKitWebView* view = nullptr;     // main thread only; null once the window is gone
    bool shown = false;
    bool asking = false;               // main thread only: the close question is on screen
    std::string printPage;             // main thread only: data-print-page of the coming print
    bool printPageSent = false;        // main thread only: the page's message for it has come
    std::shared_ptr<DesktopDialogs> dialogs;
    std::atomic<int> inFlight{0};

    State(const app::Registry& r, DesktopOptions o) : registry(r), options(std::move(o)) {}
};

using State = DesktopShell::State;

namespace {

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

void freeReply(gpointer data) { delete static_cast<Reply*>(data); }

void startCall(const std::shared_ptr<State>& st, BridgeCall call) {
    st->inFlight++;
    std::thread([st, call = std::move(call)]() {
        core::Json answer;
        if (!call.error.empty()) {
            answer = {{"ok", false}, {"error", call.error}};
        } else {
            answer = st->registry.call(call.name, call.args);
        }
        auto* r = new Reply{st, replyScript(call.id, answer)};
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliverReply, r, freeReply);
        st->inFlight--;
    }).detach();
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* holder = static_cast<std::shared_ptr<State>*>(data);
    JSCValue* v = webkit_javascript_result_get_js_value(result);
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

void refuse(State* st, const char* uri) {
    if (st->options.onRefused) st->options.onRefused(uri ? uri : "");
}

bool isPageAddress(const char* uri) {
    return uri && g_str_has_prefix(uri, kPageUri);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
    auto* st = static_cast<State*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* a =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        if (isPageAddress(uri)) {
            webkit_policy_decision_use(d);
        } else {
            webkit_policy_decision_ignore(d);
            refuse(st, uri);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* a =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        webkit_policy_decision_ignore(d);
        refuse(st, webkit_uri_request_get_uri(webkit_navigation_action_get_request(a)));
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // A response the view cannot show would become a download: nothing is downloaded.
        auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
        if (webkit_response_policy_decision_is_mime_type_supported(r)) {
            webkit_policy_decision_use(d);
        } else {
            webkit_policy_decision_ignore(d);
            refuse(st, webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r)));
        }
        return TRUE;
    }
    default:
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* a, gpointer data) {
    refuse(static_cast<State*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(a)));
    return nullptr;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the page has no right-click menu of the browser's
}

// The camera, video only, for the program's own page (the counting sheet scans labels with
// it); every other request of any page is refused.
gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* r, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(r)) {
        auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(r);
        if (grantsCapture(webkit_web_view_get_uri(view), webkit_user_media_permission_is_for_video_device(m),
                          webkit_user_media_permission_is_for_audio_device(m))) {
            webkit_permission_request_allow(r);
            return TRUE;
        }
    }
    webkit_permission_request_deny(r);
    return TRUE;
}

// A page setup of exactly the paper, no margins: the page lays itself out in millimetres. A
// standard paper (A4, A5, in either orientation) keeps its name, so that printers know it.
GtkPageSetup* pageSetupFor(PaperSize paper) {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* size = nullptr;
    bool landscape = false;
    auto near = [](double a, double b) { return a > b - 0.5 && a < b + 0.5; };
    GList* known = gtk_paper_size_get_paper_sizes(FALSE);
    for (GList* l = known; l && !size; l = l->next) {
        auto* p = static_cast<GtkPaperSize*>(l->data);
        double w = gtk_paper_size_get_width(p, GTK_UNIT_MM), h = gtk_paper_size_get_height(p, GTK_UNIT_MM);
        if (!g_str_has_prefix(gtk_paper_size_get_name(p), "iso_")) continue;
        if (near(w, paper.width) && near(h, paper.height)) {
            size = gtk_paper_size_copy(p);
        } else if (near(h, paper.width) && near(w, paper.height)) {
            size = gtk_paper_size_copy(p);
            landscape = true;
        }
    }
    g_list_free_full(known, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
    if (!size) {
        gchar* label = g_strdup_printf("%g × %g mm", paper.width, paper.height);
        size = gtk_paper_size_new_custom("tallowbrook", label, paper.width, paper.height, GTK_UNIT_MM);
        g_free(label);
    }
    gtk_page_setup_set_paper_size(setup, size);
    gtk_paper_size_free(size);
    gtk_page_setup_set_orientation(setup, landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    return setup;
}

void reportPrinted(State* st, const std::string& error) {
    if (!error.empty()) std::fprintf(stderr, "tallowbrook: printing to %s failed: %s\n", st->options.printToPdf.c_str(), error.c_str());
    if (st->options.onPrinted) st->options.onPrinted(error);
}

// Printing to the file the command line named, without a dialog.
void printToFile(const std::shared_ptr<State>& st, WebKitPrintOperation* op) {
    gchar* uri = g_filename_to_uri(st->options.printToPdf.c_str(), nullptr, nullptr);
    if (!uri) {
        reportPrinted(st.get(), "not an absolute file name");
        return;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    // "failed" comes before "finished": one report of the two. The op owns it.
    struct Outcome {
        std::shared_ptr<State> state;
        bool told = false;
        void tell(const std::string& error) {
            if (told) return;
            told = true;
            reportPrinted(state.get(), error);
        }
    };
    auto* outcome = new Outcome{st};
    g_object_set_data_full(G_OBJECT(op), "tallowbrook-outcome", outcome,
                           [](gpointer o) { delete static_cast<Outcome*>(o); });
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer o) {
                         static_cast<Outcome*>(o)->tell(e && e->message && *e->message ? e->message : "?");
                     }),
                     outcome);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer o) {
                         static_cast<Outcome*>(o)->tell("");
                     }),
                     outcome);
    webkit_print_operation_print(op);
}

// Sent by the print script just before window.print(): the paper it asks for.
void onPrintPageMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* st = static_cast<std::shared_ptr<State>*>(data)->get();
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    st->printPage.clear();
    st->printPageSent = true;
    if (!jsc_value_is_string(v)) return;
    gchar* text = jsc_value_to_string(v);
    if (text && std::strlen(text) <= 32) st->printPage = text;
    g_free(text);
}

// window.print(): the paper the page named, then the print dialog (or the file), while the
// page waits in window.print() as in any browser, so that its afterprint comes after the print.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* op, gpointer data) {
    const auto& st = *static_cast<std::shared_ptr<State>*>(data);
    // The page's message naming the paper was sent before the print request, but a request
    // the page waits on can overtake it: the messages already here are let in first (a loaded
    // machine under a sanitizer took more than two seconds to hand one over).
    for (const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
         !st->printPageSent && g_get_monotonic_time() < until;) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    GtkPageSetup* setup = pageSetupFor(parsePrintPage(st->printPage).value_or(kA4Portrait));
    st->printPage.clear();
    st->printPageSent = false;
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    if (!st->options.printToPdf.empty()) printToFile(st, op);
    else webkit_print_operation_run_dialog(op, GTK_WINDOW(st->window));
    return TRUE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    auto* st = static_cast<State*>(data);
    if (ev != WEBKIT_LOAD_FINISHED || st->shown || !st->window) return;
    st->shown = true;
    gtk_widget_show(st->window);
    gtk_window_present(GTK_WINDOW(st->window));
}

void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    std::fprintf(stderr, "tallowbrook: the page's web process ended; loading the page again\n");
    webkit_web_view_load_uri(view, kPageUri);
}

gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer) { return isShellKey(e->keyval, e->state) ? TRUE : FALSE; }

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
    gsize size = f ? f->size : sizeof kNotFound - 1;
    GInputStream* in = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(resp, f ? 200 : 404, f ? "OK" : "Not Found");
    std::string type = f ? f->mediaType : "text/plain; charset=utf-8";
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
    if ((*st)->window) gtk_window_close(GTK_WINDOW((*st)->window));
    return G_SOURCE_REMOVE;
}

void freeStateRef(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }
void freeStateClosure(gpointer data, GClosure*) { freeStateRef(data); }

// The page's date pickers are GTK calendars, which name months and weekdays in the language
// of LC_TIME: Chinese, like the page, wherever the system has a Chinese locale. GTK reads those
// names through the LC_CTYPE character set, so a non-UTF-8 one (the C locale) becomes C.UTF-8.
void useChineseCalendarNames() {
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
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_icon(win, pixbuf);
    g_object_unref(loader);
}

}  // namespace

bool grantsCapture(const char* uri, bool video, bool audio) { return video && !audio && isPageAddress(uri); }

bool isShellKey(unsigned keyval, unsigned modifiers) {
    const unsigned mods = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
    const bool shift = (mods & GDK_SHIFT_MASK) != 0;
    const bool alt = (mods & GDK_MOD1_MASK) != 0;
    const unsigned k = gdk_keyval_to_lower(keyval);
    switch (k) {
    case GDK_KEY_F5:          // reload
    case GDK_KEY_F3:          // find next
    case GDK_KEY_F7:          // caret browsing
    case GDK_KEY_F12:         // developer tools
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_Find:
    case GDK_KEY_Print:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
        return true;
    default:
        break;
    }
    if (alt && !ctrl && (k == GDK_KEY_Left || k == GDK_KEY_Right || k == GDK_KEY_Home)) return true;
    if (!ctrl || alt) return false;
    switch (k) {
    case GDK_KEY_r:  // reload
    case GDK_KEY_f:  // find
    case GDK_KEY_g:  // find next / previous
    case GDK_KEY_p:  // print
    case GDK_KEY_u:  // view source
    case GDK_KEY_s:  // save page
        return true;
    case GDK_KEY_i:  // developer tools
    case GDK_KEY_j:
    case GDK_KEY_c:
        return shift;
    default:
        return false;
    }
}

DesktopShell::DesktopShell(const app::Registry& registry, DesktopOptions options)
    : state_(std::make_shared<State>(registry, std::move(options))) {
    limitCallArenas();
}

DesktopShell::~DesktopShell() = default;

int DesktopShell::callsInFlight() const { return state_->inFlight.load(); }

void DesktopShell::close() {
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
    g_signal_connect(ctx, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                         webkit_download_cancel(d);
                     }),
                     nullptr);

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
    // window.print() first tells the shell the paper named in data-print-page ("210x297"), on
    // a handler of its own: GTK's print takes its paper from the page setup, not from @page.
    WebKitUserScript* ps = webkit_user_script_new(kPrintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, ps);
    webkit_user_script_unref(ps);
    g_signal_connect_data(ucm, "script-message-received::tallowbrook-print", G_CALLBACK(onPrintPageMessage),
                          new std::shared_ptr<State>(state_),
                          freeStateClosure,
                          GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(ucm, "tallowbrook-print");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_caret_browsing(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);  // the camera; its requests: onPermission
    if (st.options.mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

    GtkWidget* viewWidget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                                    ucm, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(ucm);
    st.view = WEBKIT_WEB_VIEW(viewWidget);
    const WindowSettings& ws = st.options.window;
    GdkRGBA bg{ws.red / 255.0, ws.green / 255.0, ws.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(st.view, &bg);
    g_signal_connect(st.view, "decide-policy", G_CALLBACK(onDecidePolicy), &st);
    g_signal_connect(st.view, "create", G_CALLBACK(onCreate), &st);
    g_signal_connect(st.view, "context-menu", G_CALLBACK(onContextMenu), &st);
    g_signal_connect(st.view, "permission-request", G_CALLBACK(onPermission), &st);
    g_signal_connect_data(st.view, "print", G_CALLBACK(onPrint), new std::shared_ptr<State>(state_),
                          freeStateClosure,
                          GConnectFlags(0));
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
    g_signal_connect(st.window, "key-press-event", G_CALLBACK(onKey), &st);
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
