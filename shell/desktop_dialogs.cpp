/*
 * Lets an operation's thread put a file dialog on the GTK main thread and block until it is
 * answered. ask lists the request in the shared state, posts showDialog to the main loop and
 * waits; onResponse finishes it with the chosen path, while closeAll, or a showDialog that comes
 * too late, finishes it with an empty one, meaning cancelled. Calling ask on the main thread would
 * block the very loop that has to answer.
 */
#include "shell/desktop_dialogs.h"

#include "base/extension.h"
#include "shell/file_names.h"

#include <condition_variable>
#include <mutex>

namespace shell {

// One dialog, owned jointly by the waiting thread, the main loop's callbacks and Shared::open. The
// fields above native are set before the request is posted and only read afterwards; mu guards
// done and path.
struct DesktopDialogs::Request {
    bool save = false;
    std::string title;
    std::string defaultName;
    std::vector<app::FileFilter> filters;
    std::shared_ptr<Shared> shared;
    GtkFileChooserNative* native = nullptr;  // main thread only

    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string path;

    void finish(std::string p) {
        std::lock_guard g(mu);
        // The first answer wins: closeAll and onResponse can both finish one request, and the
        // waiting thread may already be reading path.
        if (done) return;
        done = true;
        path = std::move(p);
        cv.notify_all();
    }
};

// Held by DesktopDialogs and by its requests, so a late callback can still read closed. Requests
// in open point back here, a cycle that forget or closeAll breaks.
struct DesktopDialogs::Shared {
    std::mutex mu;
    bool closed = false;
    GtkWindow* parent = nullptr;  // main thread only, valid while !closed
    std::vector<std::shared_ptr<Request>> open;
};

namespace {

using Request = DesktopDialogs::Request;

// GTK's glob patterns match letter case exactly; "*.xlsx" also has to find "BOOK.XLSX".
std::string caseFreePattern(const std::string& p) {
    // "*.xlsx" becomes "*.[xX][lL][sS][xX]"; wildcards, digits and the bytes of non-ASCII
    // characters pass through unchanged.
    std::string out;
    for (unsigned char c : p) {
        if (g_ascii_isalpha(c)) {
            out += '[';
            out += static_cast<char>(g_ascii_tolower(c));
            out += static_cast<char>(g_ascii_toupper(c));
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void addFilters(GtkFileChooser* chooser, const std::vector<app::FileFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, f.displayName.c_str());
        // One filter may hold several patterns, as in "*.xlsx; *.xls"; the spaces around each are
        // trimmed in place and empty pieces skipped.
        gchar** parts = g_strsplit(f.pattern.c_str(), ";", -1);
        for (gchar** p = parts; *p; ++p) {
            std::string pat = g_strstrip(*p);
            if (!pat.empty()) gtk_file_filter_add_pattern(ff, caseFreePattern(pat).c_str());
        }
        g_strfreev(parts);
        gtk_file_chooser_add_filter(chooser, ff);  // takes the floating reference
    }
}

void forget(const std::shared_ptr<Request>& r) {
    // Erasing a request that closeAll has already taken out of the list does nothing.
    std::lock_guard g(r->shared->mu);
    auto& v = r->shared->open;
    std::erase(v, r);
}

bool confirmReplace(GtkWindow* parent, const std::string& path) {
    gchar* base = g_path_get_basename(path.c_str());
    // The question goes through "%s" so that a percent sign in the file name stays literal.
    GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                          replaceQuestion(base).c_str());
    g_free(base);
    gtk_dialog_add_buttons(GTK_DIALOG(d), "取消", GTK_RESPONSE_CANCEL, "替换", GTK_RESPONSE_ACCEPT, nullptr);
    // Enter lands on cancel, and closing the dialog without choosing also counts as no.
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    int rc = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return rc == GTK_RESPONSE_ACCEPT;
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
    auto* holder = static_cast<std::shared_ptr<Request>*>(data);
    // The local copy keeps the request alive after the holder from ask is freed. The holder can be
    // freed only once, so a dialog must respond only once.
    std::shared_ptr<Request> r = *holder;
    delete holder;
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            path = f;
            g_free(f);
        }
    }
    // Cleared before the dialog is released: confirmReplace below runs a nested main loop, in
    // which closeAll could otherwise hide a dialog that no longer exists.
    r->native = nullptr;
    g_object_unref(native);
    if (r->save && !path.empty()) {
        // The chooser confirmed overwriting the typed name; a name that gets the extension
        // added here is a different file and needs its own confirmation.
        std::string full = base::withExtension(path, filterExtension(r->filters));
        bool closed;
        GtkWindow* parent;
        {
            // The lock ends with this block, because closeAll takes the same mutex and may run
            // inside confirmReplace's loop on this very thread.
            std::lock_guard g(r->shared->mu);
            closed = r->shared->closed;
            parent = r->shared->parent;
        }
        // With an xlsx filter, "report" becomes "report.xlsx"; if that file exists and the user
        // declines, or the window is gone, the path is emptied and the save counts as cancelled.
        if (full != path && g_file_test(full.c_str(), G_FILE_TEST_EXISTS) &&
            (closed || !confirmReplace(parent, full)))
            full.clear();
        path = full;
    }
    forget(r);
    r->finish(path);
}

gboolean showDialog(gpointer data) {
    // The holder either ends here, when the window is already closed, or passes to onResponse with
    // the signal connection.
    auto* holder = static_cast<std::shared_ptr<Request>*>(data);
    std::shared_ptr<Request> r = *holder;
    GtkWindow* parent;
    {
        std::lock_guard g(r->shared->mu);
        if (r->shared->closed) {
            delete holder;
            r->finish("");
            return G_SOURCE_REMOVE;
        }
        parent = r->shared->parent;
    }
    GtkFileChooserAction action = r->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(r->title.c_str(), parent, action,
                                                               r->save ? "保存" : "打开", "取消");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // Restricts the choice to local files, since onResponse needs a file system path.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    addFilters(chooser, r->filters);
    if (r->save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!r->defaultName.empty()) gtk_file_chooser_set_current_name(chooser, r->defaultName.c_str());
    }
    // Lets closeAll find the dialog and hide it; the reference is released in onResponse.
    r->native = native;
    g_signal_connect(native, "response", G_CALLBACK(onResponse), holder);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return G_SOURCE_REMOVE;
}

}  // namespace

DesktopDialogs::DesktopDialogs(GtkWindow* parent) : s_(std::make_shared<Shared>()) { s_->parent = parent; }

// Waiting requests are not answered here; closeAll does that and has to run first.
DesktopDialogs::~DesktopDialogs() = default;

base::Result<std::string> DesktopDialogs::ask(std::shared_ptr<Request> r) {
    r->shared = s_;
    {
        // Checking closed and joining the list under one lock leaves no gap: closeAll either finds
        // this request in the list or has already set closed.
        std::lock_guard g(s_->mu);
        if (s_->closed) return std::string();
        s_->open.push_back(r);
    }
    // The callback takes a bare pointer, so a heap copy of the shared_ptr carries the ownership to
    // the main thread.
    g_main_context_invoke(nullptr, showDialog, new std::shared_ptr<Request>(r));
    std::unique_lock g(r->mu);
    // The predicate covers an answer that arrives before the wait begins, as well as spurious
    // wake-ups.
    r->cv.wait(g, [&] { return r->done; });
    return r->path;
}

base::Result<std::string> DesktopDialogs::saveFile(const std::string& defaultName, const std::string& title,
                                                   const std::vector<app::FileFilter>& filters) {
    auto r = std::make_shared<Request>();
    r->save = true;
    r->title = title;
    r->defaultName = defaultName;
    r->filters = filters;
    return ask(std::move(r));
}

base::Result<std::string> DesktopDialogs::openFile(const std::string& title,
                                                   const std::vector<app::FileFilter>& filters) {
    auto r = std::make_shared<Request>();
    r->title = title;
    r->filters = filters;
    return ask(std::move(r));
}

void DesktopDialogs::closeAll() {
    std::vector<std::shared_ptr<Request>> open;
    {
        std::lock_guard g(s_->mu);
        s_->closed = true;
        s_->parent = nullptr;
        // The requests are taken out under the lock and finished after it is released.
        open.swap(s_->open);
    }
    for (auto& r : open) {
        // A null native means that showDialog has not run yet and will find closed set, or that
        // onResponse already has the answer in hand.
        if (r->native) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(r->native));
        r->finish("");
    }
}

}  // namespace shell
