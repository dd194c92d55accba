// The desktop shell in this process under a virtual display: a test page served from the
// tallowbrook:// scheme calls a registry of test operations through window.App, and the test
// answers the native dialogs the operations open. Run by CTest through xvfb-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/registry.h"
#include "shell/desktop_shell.h"
#include "support/temp_dir.h"

namespace {

using core::Json;
namespace fs = std::filesystem;

// The style sheet and script are named by relative paths, so they resolve against the page's own
// scheme. The inline script is there to be blocked: window.inlineRan must stay unset.
const char kIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title>
<link rel="stylesheet" href="style.css">
<script src="test.js"></script>
<script>window.inlineRan = true;</script>
</head><body><p>bridge test</p></body></html>
)";

// The computed colour is read back by the page: f4, f6, f9 in hex is rgb(244, 246, 249).
const char kStyle[] = "body { background: #f4f6f9; }\n";

// Runs once: every check's outcome goes into one report handed to the Report operation.
const char kScript[] = R"JS(
(async function () {
  const r = {};
  try {
    r.names = Object.keys(window.App).sort();
    r.frozen = Object.isFrozen(window.App);
    r.allAsync = Object.values(window.App).every((f) => f.constructor.name === 'AsyncFunction');
    try { window.App.Extra = function () {}; } catch (e) {}
    try { window.App = {}; } catch (e) {}
    r.extraAdded = 'Extra' in window.App;
    r.record = await App.Echo({ name: '资产', n: 2 }, 'x');
    r.missing = await App.Echo();
    r.nothing = await App.Nothing();
    r.list = await App.List();
    r.empty = await App.Empty();
    try { await App.Fail(); r.failed = false; } catch (e) {
      r.failed = true; r.failIsError = e instanceof Error; r.failMessage = e.message;
    }
    try { await App.Echo(1n); } catch (e) { r.bigintMessage = e.message; }
    const order = [];
    await Promise.all([
      App.Slow().then((v) => order.push(v)),
      App.Fast().then((v) => { order.push(v); return App.Release(); }),
    ]);
    r.order = order;
    // Messages that are not calls are dropped; the bridge keeps working.
    window.webkit.messageHandlers.tallowbrook.postMessage('not json');
    window.webkit.messageHandlers.tallowbrook.postMessage(JSON.stringify({ id: 999999, args: [] }));
    r.popup = window.open('https://example.invalid/popup') === null;
    window.location.href = 'https://example.invalid/nav';
    r.refused = await App.AfterNav();
    r.href = window.location.href;
    r.inlineRan = window.inlineRan === true;
    r.background = getComputedStyle(document.body).backgroundColor;
    r.saved = await App.Save();
    r.opened = await App.Open();
    document.documentElement.dataset.printPage = '50x30';
    window.print();
    r.printReturned = true;
    App.Hang();  // answered only after the window has closed
  } catch (e) {
    r.crash = String(e && e.stack || e);
  }
  await App.Report(r);
})();
)JS";

// Each entry points into a static array instead of copying it, so the bytes stay valid for the
// whole run.
std::vector<shell::PageFile> testPage() {
    // The size is passed in because the array decays to a pointer here. One is taken off for the
    // terminating NUL, which must not be served as part of the file.
    auto file = [](const char* name, const char* type, const char* text, std::size_t n) {
        return shell::PageFile{name, type, reinterpret_cast<const unsigned char*>(text), n - 1};
    };
    return {file("index.html", "text/html; charset=utf-8", kIndex, sizeof kIndex),
            file("style.css", "text/css; charset=utf-8", kStyle, sizeof kStyle),
            file("test.js", "text/javascript; charset=utf-8", kScript, sizeof kScript)};
}

// What the test saw of one native dialog, on the main thread.
struct SeenDialog {
    std::string title, currentName, filter;
    // overParent means that the dialog is transient for the main window, which keeps it above that
    // window.
    bool modal = false, overParent = false, confirmsOverwrite = false;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
};

// The window's settings as the user sees them.
struct Shown {
    std::string title;
    int width = 0, height = 0;
    bool resizable = false, visible = false;
};

// State shared by the test body, the GTK callbacks and the operations. It has to outlive the
// registry and the shell, since their callbacks hold references to it, and so the test declares it
// before both.
struct World {
    // Guards what operations and callbacks exchange while the loop runs. shown, keysAtView and
    // developerExtras are written without it by callbacks of the main loop and read after run()
    // has returned.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> refused;
    bool fastSeen = false;
    bool releaseHang = false;
    bool hangDone = false;
    std::shared_ptr<app::ShellContext> ctx;
    // A promise takes one value, so the page may call Report only once.
    std::promise<Json> report;
    std::vector<SeenDialog> dialogs;
    std::string saveFolder;
    // Not owned. It is set after the shell is built and before run(), because recordAndClose
    // closes the window through it.
    shell::DesktopShell* desktop = nullptr;
    Shown shown;
    int printDialogs = 0;
    bool printModalOverParent = false;
    std::string printPaper;  // the dialog's page setup
    std::vector<std::string> keysAtView;  // key presses that reached the web view
    // Starts as true so that the final check passes only if recordAndClose really read the setting
    // as false.
    bool developerExtras = true;

    template <class P>
    bool waitFor(std::unique_lock<std::mutex>& g, P pred) {
        // The caller must hold g on mu. After 60 seconds the predicate's last value is returned,
        // so a call that never gets its signal ends in a failed check instead of hanging the run.
        return cv.wait_for(g, std::chrono::seconds(60), pred);
    }
};

const std::vector<app::FileFilter> kSaveFilters = {{"Excel 工作簿 (*.xlsx)", "*.xlsx"}};
// One filter can carry several patterns, separated by semicolons. The label is what the dialog
// shows and what the test compares.
const std::vector<app::FileFilter> kOpenFilters = {{"Excel 工作簿 (*.xlsx, *.xls)", "*.xlsx;*.xls"}};

// Returns null when no window has the title. g_strcmp0 copes with untitled windows, and
// g_list_free releases only the list, because the windows in it are borrowed.
GtkWindow* findWindow(const char* title) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        if (g_strcmp0(gtk_window_get_title(w), title) == 0) found = w;
    }
    g_list_free(all);
    return found;
}

// Timer callback set up by Report. While the window exists but is hidden it asks to be called
// again; once it is visible, it records the window, sends the keys and closes it, which lets run()
// return.
gboolean recordAndClose(gpointer data) {
    auto* w = static_cast<World*>(data);
    GtkWindow* win = findWindow("栖簿安 Tallowbrook");
    if (!win) return G_SOURCE_REMOVE;
    if (!gtk_widget_get_visible(GTK_WIDGET(win))) return G_SOURCE_CONTINUE;  // not loaded yet
    w->shown.title = gtk_window_get_title(win);
    gtk_window_get_size(win, &w->shown.width, &w->shown.height);
    w->shown.resizable = gtk_window_get_resizable(win);
    w->shown.visible = true;

    // Keys pressed in the window: the browser's reload, find and print keys never reach the
    // web view; ordinary typing does.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(win));
    w->developerExtras = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
    // The window sees a key before its focused child does, so a key stopped there never gets to
    // this handler. Returning FALSE lets the view go on handling the key. The plus sign turns the
    // lambda into the plain function pointer that G_CALLBACK needs.
    g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer p) -> gboolean {
                         static_cast<World*>(p)->keysAtView.push_back(gdk_keyval_name(e->keyval));
                         return FALSE;
                     }),
                     w);
    struct Key {
        guint keyval;
        GdkModifierType mods;
    };
    // Only a and b should arrive. With b sent last, the check also shows that typing still works
    // after the blocked keys.
    const Key keys[] = {{GDK_KEY_F5, GdkModifierType(0)}, {GDK_KEY_r, GDK_CONTROL_MASK}, {GDK_KEY_a, GdkModifierType(0)},
                        {GDK_KEY_f, GDK_CONTROL_MASK}, {GDK_KEY_p, GDK_CONTROL_MASK}, {GDK_KEY_F12, GdkModifierType(0)},
                        {GDK_KEY_b, GdkModifierType(0)}};
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
    for (const Key& k : keys) {
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference to the event's window, so the event must own one;
        // without g_object_ref the window would lose a reference for each key sent.
        e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(win))));
        e->key.send_event = TRUE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.keyval = k.keyval;
        e->key.state = k.mods;
        GdkKeymapKey* codes = nullptr;
        gint n = 0;
        // The keycode comes from the first keymap entry that yields this symbol. If the layout has
        // none, it stays 0.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), k.keyval, &codes, &n) && n > 0)
            e->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
        g_free(codes);
        // GTK expects an input event to name its device and warns about one that does not.
        if (keyboard) gdk_event_set_device(e, keyboard);
        // Dispatch is synchronous, so the presses have been recorded by the time close() is called
        // below.
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    w->desktop->close();
    return G_SOURCE_REMOVE;
}

// The lambdas keep a reference to w, so w must outlive the registry and any call still running.
// Several of them block, and the main loop must keep turning meanwhile, since it brings the page's
// next call or answers the dialog they wait for.
void addOperations(app::Registry& r, World& w) {
    // Arguments the page leaves out come back as null: App.Echo() gives [null,null].
    r.add("Echo", [](const app::Args& a) -> base::Result<Json> {
        return Json::array({a.rec<Json>(0), a.rec<Json>(1)});
    });
    r.add("Nothing", [](const app::Args&) -> base::Result<Json> { return Json(nullptr); });
    r.add("List", [](const app::Args&) -> base::Result<Json> { return Json::parse(R"([{"k":1},{"k":2}])"); });
    r.add("Empty", [](const app::Args&) -> base::Result<Json> { return Json::array(); });
    // The error's text must reach the page as the message of a thrown Error.
    r.add("Fail", [](const app::Args&) -> base::Result<Json> { return base::Error("导出失败：磁盘已满"); });
    // Slow, called first, answers only after the page has seen Fast's answer: calls that
    // waited for one another would never end.
    r.add("Slow", [&w](const app::Args&) -> base::Result<Json> {
        // The page calls Slow and Fast together. Fast's answer is pushed first, then the page
        // calls Release, which sets fastSeen and wakes Slow, so the order recorded is fast, slow.
        std::unique_lock g(w.mu);
        if (!w.waitFor(g, [&] { return w.fastSeen; })) return base::Error("Fast never ran alongside Slow");
        return Json("slow");
    });
    r.add("Fast", [](const app::Args&) -> base::Result<Json> { return Json("fast"); });
    r.add("Release", [&w](const app::Args&) -> base::Result<Json> {
        std::lock_guard g(w.mu);
        w.fastSeen = true;
        w.cv.notify_all();
        return Json(nullptr);
    });
    r.add("AfterNav", [&w](const app::Args&) -> base::Result<Json> {
        // The page calls this right after setting location.href, possibly before the refusal has
        // been reported, so it waits for onRefused to record the address. The list is copied into
        // the answer while the lock is held.
        std::unique_lock g(w.mu);
        auto navRefused = [&] {
            return std::find(w.refused.begin(), w.refused.end(), "https://example.invalid/nav") != w.refused.end();
        };
        if (!w.waitFor(g, navRefused)) return base::Error("the navigation was never refused");
        return Json(w.refused);
    });
    // Blocks until driveDialogs has answered the dialog on the main loop. A cancel is a success
    // with an empty path, not an error.
    r.add("Save", [&w](const app::Args&) -> base::Result<Json> {
        auto p = w.ctx->dialogs->saveFile("报表.xlsx", "保存 Excel 文件", kSaveFilters);
        if (!p) return p.error();
        return Json(*p);
    });
    r.add("Open", [&w](const app::Args&) -> base::Result<Json> {
        auto p = w.ctx->dialogs->openFile("选择 Excel 文件", kOpenFilters);
        if (!p) return p.error();
        return Json(*p);
    });
    // The page does not await this call, so Report can follow while it is still blocked. The test
    // body releases it after the window has closed.
    r.add("Hang", [&w](const app::Args&) -> base::Result<Json> {
        std::unique_lock g(w.mu);
        w.waitFor(g, [&] { return w.releaseHang; });
        w.hangDone = true;
        w.cv.notify_all();
        return Json("late");
    });
    r.add("Report", [&w](const app::Args& a) -> base::Result<Json> {
        // The report is stored before the closing timer is set, so it is ready when run() returns.
        // g_timeout_add may be called from another thread; the callback runs in the default main
        // context.
        w.report.set_value(a.rec<Json>(0));
        // On the main thread: note the window as shown, then close it as the user would.
        g_timeout_add(20, recordAndClose, &w);
        return Json(nullptr);
    });
}

// "W×H mm, margins T R B L" of a page setup, in whole millimetres.
std::string paperOf(GtkPageSetup* s) {
    // Rounding to whole millimetres hides the small errors of converting between units, so the
    // text can be compared exactly.
    if (!s) return "none";
    char buf[120];
    std::snprintf(buf, sizeof buf, "%.0f×%.0f mm, margins %.0f %.0f %.0f %.0f", gtk_page_setup_get_paper_width(s, GTK_UNIT_MM),
                  gtk_page_setup_get_paper_height(s, GTK_UNIT_MM), gtk_page_setup_get_top_margin(s, GTK_UNIT_MM),
                  gtk_page_setup_get_right_margin(s, GTK_UNIT_MM), gtk_page_setup_get_bottom_margin(s, GTK_UNIT_MM),
                  gtk_page_setup_get_left_margin(s, GTK_UNIT_MM));
    return buf;
}

// Answers each file chooser that appears: the save dialog with a name in a test folder, the
// open dialog with Cancel.
gboolean driveDialogs(gpointer data) {
    // Runs every 50 ms in the main loop for as long as the driver source exists. It polls because
    // the dialogs are opened by the shell, out of the test's direct reach.
    auto* w = static_cast<World*>(data);
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (GTK_IS_PRINT_UNIX_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
            !g_object_get_data(G_OBJECT(l->data), "tb-seen")) {
            // The mark stays on the dialog itself, so one that is still visible at the next tick
            // is not counted twice.
            g_object_set_data(G_OBJECT(l->data), "tb-seen", GINT_TO_POINTER(1));
            auto* dlg = GTK_WINDOW(l->data);
            {
                // The lock ends with this block, before the response is sent. gtk_dialog_response
                // runs its handlers synchronously, and one that took mu on this thread would
                // deadlock.
                std::lock_guard g(w->mu);
                w->printModalOverParent =
                    gtk_window_get_modal(dlg) && gtk_window_get_transient_for(dlg) == findWindow("栖簿安 Tallowbrook");
                w->printPaper = paperOf(gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dlg)));
            }
            gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
            std::lock_guard g(w->mu);
            w->printDialogs++;
            continue;
        }
        if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
        // Seen once; answered again if a first answer came before the chooser was ready.
        auto tick = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), "tb-ticks"));
        g_object_set_data(G_OBJECT(l->data), "tb-ticks", GINT_TO_POINTER(tick + 1));
        // The count starts at 0 because missing object data reads as null. The chooser is answered
        // at ticks 0, 20, 40 and so on, about once a second.
        if (tick % 20 != 0) continue;
        auto* dlg = GTK_WINDOW(l->data);
        auto* chooser = GTK_FILE_CHOOSER(l->data);
        // Recorded on the first tick only, before the name is changed below. A repeated answer
        // must not add a second entry, as the test expects exactly two.
        if (tick == 0) {
            SeenDialog seen;
            // A std::string must not be built from a null pointer, and an untitled window returns
            // one.
            seen.title = gtk_window_get_title(dlg) ? gtk_window_get_title(dlg) : "";
            seen.action = gtk_file_chooser_get_action(chooser);
            seen.modal = gtk_window_get_modal(dlg);
            seen.overParent = gtk_window_get_transient_for(dlg) == findWindow("栖簿安 Tallowbrook");
            seen.confirmsOverwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
            if (GtkFileFilter* f = gtk_file_chooser_get_filter(chooser)) seen.filter = gtk_file_filter_get_name(f);
            if (seen.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                // The proposed name exists only for a save dialog, and the caller has to free the
                // returned string.
                if (gchar* n = gtk_file_chooser_get_current_name(chooser)) {
                    seen.currentName = n;
                    g_free(n);
                }
            }
            std::lock_guard g(w->mu);
            w->dialogs.push_back(seen);
        }
        if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
            gtk_file_chooser_set_current_folder(chooser, w->saveFolder.c_str());
            // Typed without an extension on purpose: the path the page gets back must end in
            // 月报.xlsx, so the shell has to add it.
            gtk_file_chooser_set_current_name(chooser, "月报");
            gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
        } else {
            gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
        }
    }
    g_list_free(all);
    return G_SOURCE_CONTINUE;
}

TEST(DesktopShell, BridgesThePageToTheRegistryAndAnswersDialogs) {
    tbtest::TempDir xdg, saves;
    // Set before any shell exists, because GLib reads these variables once and caches the folders.
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    World w;
    w.saveFolder = saves.path();
    app::Registry reg;
    addOperations(reg, w);
    auto page = testPage();

    bool startupRan = false;
    shell::DesktopOptions opts;
    opts.page = page;
    // The context kept here is what Save and Open reach the dialogs through. Being shared, it can
    // still be used after the window has gone.
    opts.startup = [&](std::shared_ptr<app::ShellContext> ctx) {
        std::lock_guard g(w.mu);
        w.ctx = ctx;
        startupRan = true;
    };
    bool shutdownRan = false;
    opts.shutdown = [&] { shutdownRan = true; };
    // Wakes AfterNav, which may already be waiting for this address.
    opts.onRefused = [&](const std::string& uri) {
        std::lock_guard g(w.mu);
        w.refused.push_back(uri);
        w.cv.notify_all();
    };
    shell::DesktopShell desktop(reg, opts);
    w.desktop = &desktop;
    // Added before run(), which does not return until the window is closed; without it Save would
    // wait for an answer that never comes.
    guint driver = g_timeout_add(50, driveDialogs, &w);

    base::Status st = desktop.run();
    ASSERT_TRUE(st) << st.error().text();
    // The main context is turned again further down, and the driver must not go on looking for
    // dialogs then.
    g_source_remove(driver);
    EXPECT_TRUE(startupRan);
    EXPECT_TRUE(shutdownRan);

    auto fut = w.report.get_future();
    // A wait of zero: the page must have reported before the window closed, and a missing report
    // fails at once instead of blocking in get().
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Json r = fut.get();
    // An exception in the script leaves the later fields unset, so its stack is shown before they
    // are compared.
    ASSERT_FALSE(r.contains("crash")) << r["crash"];

    EXPECT_TRUE(w.shown.visible);
    EXPECT_EQ(w.shown.title, "栖簿安 Tallowbrook");
    EXPECT_EQ(w.shown.width, 1280);
    EXPECT_EQ(w.shown.height, 820);
    EXPECT_TRUE(w.shown.resizable);

    Json names = Json::array();
    // The page sorts its keys, so this comparison also needs names() to come back in sorted order.
    for (const auto& n : reg.names()) names.push_back(n);
    EXPECT_EQ(r["names"], names);
    EXPECT_EQ(r["frozen"], true);
    EXPECT_EQ(r["allAsync"], true);
    EXPECT_EQ(r["extraAdded"], false);
    EXPECT_EQ(r["record"], Json::parse(R"([{"name":"资产","n":2},"x"])"));
    EXPECT_EQ(r["missing"], Json::parse("[null,null]"));
    EXPECT_EQ(r["nothing"], nullptr);
    EXPECT_EQ(r["list"], Json::parse(R"([{"k":1},{"k":2}])"));
    EXPECT_EQ(r["empty"], Json::array());
    EXPECT_EQ(r["failed"], true);
    EXPECT_EQ(r["failIsError"], true);
    EXPECT_EQ(r["failMessage"], "导出失败：磁盘已满");
    // JSON.stringify throws on a BigInt, so this call fails while its arguments are being encoded;
    // the page must see the bridge's own message.
    EXPECT_EQ(r["bigintMessage"], "参数格式不正确");
    EXPECT_EQ(r["order"], Json::parse(R"(["fast","slow"])"));
    EXPECT_EQ(r["popup"], true);
    // A refused navigation leaves the page where it was.
    EXPECT_EQ(r["href"], "tallowbrook://app/");
    Json refused = r["refused"];
    EXPECT_NE(std::find(refused.begin(), refused.end(), "https://example.invalid/nav"), refused.end()) << refused;
    EXPECT_EQ(r["inlineRan"], false) << "the Content-Security-Policy keeps inline scripts out";
    EXPECT_EQ(r["background"], "rgb(244, 246, 249)") << "the style sheet came with its media type";

    // The save dialog: title, proposed name, filter, modal over the window; the typed name
    // gets the extension. The open dialog was cancelled: an empty path.
    EXPECT_EQ(r["saved"], saves.path() + "/月报.xlsx");
    EXPECT_EQ(r["opened"], "");
    // window.print() opened the print dialog over the window (cancelled by the test).
    EXPECT_EQ(r["printReturned"], true);
    EXPECT_EQ(w.printDialogs, 1);
    EXPECT_TRUE(w.printModalOverParent);
    // On the paper the page named, without margins.
    EXPECT_EQ(w.printPaper, "50×30 mm, margins 0 0 0 0");
    EXPECT_EQ(w.keysAtView, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(w.developerExtras) << "no developer tools";
    {
        std::lock_guard g(w.mu);
        // An assertion, because the entries are indexed below. Save comes first since the page
        // awaits it before calling Open.
        ASSERT_EQ(w.dialogs.size(), 2u);
        const SeenDialog& s = w.dialogs[0];
        EXPECT_EQ(s.action, GTK_FILE_CHOOSER_ACTION_SAVE);
        EXPECT_EQ(s.title, "保存 Excel 文件");
        EXPECT_EQ(s.currentName, "报表.xlsx");
        EXPECT_EQ(s.filter, "Excel 工作簿 (*.xlsx)");
        EXPECT_TRUE(s.modal);
        EXPECT_TRUE(s.overParent);
        EXPECT_TRUE(s.confirmsOverwrite);
        const SeenDialog& o = w.dialogs[1];
        EXPECT_EQ(o.action, GTK_FILE_CHOOSER_ACTION_OPEN);
        EXPECT_EQ(o.title, "选择 Excel 文件");
        EXPECT_EQ(o.filter, "Excel 工作簿 (*.xlsx, *.xls)");
        EXPECT_TRUE(o.modal);
        EXPECT_TRUE(o.overParent);
    }

    // The call still running when the window closed finishes; its reply is dropped.
    {
        // Hang still holds a reference to w, so it has to finish before this test returns and w is
        // destroyed.
        std::unique_lock g(w.mu);
        w.releaseHang = true;
        w.cv.notify_all();
        ASSERT_TRUE(w.waitFor(g, [&] { return w.hangDone; }));
    }
    while (desktop.callsInFlight() > 0) std::this_thread::yield();
    // hangDone is set before the operation has returned, hence the wait on callsInFlight first.
    // This loop then runs what is still queued on the main context while the shell and w are
    // alive.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // A dialog asked for after the window has gone is a cancel, not a wait.
    auto late = w.ctx->dialogs->saveFile("x.xlsx", "保存 Excel 文件", kSaveFilters);
    // No main loop is running and the driver is gone, so a dialog opened now would never be
    // answered. The call must return at once with the same empty path as a cancel.
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, "");

    // The web view kept its profile under XDG_DATA_HOME, named after the executable.
    EXPECT_TRUE(fs::is_directory(xdg.file("shell_desktop_tests"))) << xdg.path();
}

}  // namespace
