// Closing the window as the user does, over a page with work not yet saved: the page's
// beforeunload objection becomes the shell's own question, in Chinese; "取消" keeps the window
// and the page, "关闭窗口" closes it. Run by CTest through xvfb-run.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/registry.h"
#include "shell/desktop_shell.h"
#include "shell/main_window.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

// Unsaved once a key has been typed, as a form is.
const char kIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>close</title><script src="close.js"></script></head>
<body><input name="note" autofocus></body></html>
)";

const char kScript[] = R"JS(
let typed = false;
window.addEventListener('keydown', () => {
  typed = true;
  App.Typed();
});
window.addEventListener('beforeunload', (e) => {
  if (!typed) return;
  e.preventDefault();
  e.returnValue = '';
});
)JS";

std::vector<shell::PageFile> closePage() {
    auto file = [](const char* name, const char* type, const char* text, std::size_t n) {
        return shell::PageFile{name, type, reinterpret_cast<const unsigned char*>(text), n - 1};
    };
    return {file("index.html", "text/html; charset=utf-8", kIndex, sizeof kIndex),
            file("close.js", "text/javascript; charset=utf-8", kScript, sizeof kScript)};
}

// One question the shell asked, as the user saw it.
struct Asked {
    std::string title, text, cancel, accept;
};

struct CloseWorld {
    std::atomic<bool> typed{false};
    int step = 0;
    GtkWindow* window = nullptr;
    std::vector<Asked> asked;
    // The answer to each question in turn: cancel, then close.
    std::vector<GtkResponseType> answers = {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT};
};

GtkMessageDialog* openQuestion() {
    GtkMessageDialog* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_MESSAGE_DIALOG(l->data);
    g_list_free(all);
    return found;
}

std::string buttonLabel(GtkDialog* d, GtkResponseType r) {
    GtkWidget* b = gtk_dialog_get_widget_for_response(d, r);
    return b ? gtk_button_get_label(GTK_BUTTON(b)) : "";
}

void typeKey(GtkWindow* win) {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(win))));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = GDK_KEY_a;
    GdkKeymapKey* codes = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_a, &codes, &n) && n > 0)
        e->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
    g_free(codes);
    if (GdkDevice* kb = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())))
        gdk_event_set_device(e, kb);
    gtk_main_do_event(e);
    gdk_event_free(e);
}

// Walks the test on: the shown window, a key typed, then each close and its question answered.
gboolean drive(gpointer data) {
    auto* w = static_cast<CloseWorld*>(data);
    switch (w->step) {
    case 0:
        w->window = tbtest::shownMainWindow();
        if (!w->window) return G_SOURCE_CONTINUE;
        typeKey(w->window);
        w->step = 1;
        return G_SOURCE_CONTINUE;
    case 1:
        if (!w->typed) return G_SOURCE_CONTINUE;
        gtk_window_close(w->window);
        w->step = 2;
        return G_SOURCE_CONTINUE;
    case 3:
        // Closed again only from the main loop itself, once the first question is gone.
        if (g_main_depth() > 1 || openQuestion()) return G_SOURCE_CONTINUE;
        gtk_window_close(w->window);
        w->step = 4;
        return G_SOURCE_CONTINUE;
    default: {
        GtkMessageDialog* q = openQuestion();
        if (!q) return G_SOURCE_CONTINUE;
        gchar* text = nullptr;
        g_object_get(q, "text", &text, nullptr);
        w->asked.push_back({gtk_window_get_title(GTK_WINDOW(q)), text ? text : "",
                            buttonLabel(GTK_DIALOG(q), GTK_RESPONSE_CANCEL), buttonLabel(GTK_DIALOG(q), GTK_RESPONSE_ACCEPT)});
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(q), w->answers[w->asked.size() - 1]);
        if (w->asked.size() == w->answers.size()) return G_SOURCE_REMOVE;
        w->step = 3;
        return G_SOURCE_CONTINUE;
    }
    }
}

TEST(DesktopClose, UnsavedWorkIsAskedAboutBeforeTheWindowCloses) {
    tbtest::TempDir xdg;
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    CloseWorld w;
    app::Registry reg;
    reg.add("Typed", [&w](const app::Args&) -> base::Result<Json> {
        w.typed = true;
        return Json(nullptr);
    });
    auto page = closePage();
    shell::DesktopOptions opts;
    opts.page = page;
    shell::DesktopShell desktop(reg, opts);
    guint driver = g_timeout_add(20, drive, &w);

    base::Status st = desktop.run();
    ASSERT_TRUE(st) << st.error().text();
    if (w.asked.size() < w.answers.size()) g_source_remove(driver);
    const Asked question{"关闭窗口", "当前页面有未保存的修改，关闭窗口后这些修改将丢失。确定关闭吗？", "取消", "关闭窗口"};
    // Two questions: the window outlived the first answer, and closed on the second.
    ASSERT_EQ(w.asked.size(), 2u);
    for (const Asked& a : w.asked) {
        EXPECT_EQ(a.title, question.title);
        EXPECT_EQ(a.text, question.text);
        EXPECT_EQ(a.cancel, question.cancel);
        EXPECT_EQ(a.accept, question.accept);
    }
}

}  // namespace
