// The program's window, for the tests that drive the desktop shell in their own process.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>

namespace tbtest {

// The window titled "栖簿安 Tallowbrook" once the page has loaded and it is shown; null before.
inline GtkWindow* shownMainWindow() {
    GtkWindow* win = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "栖簿安 Tallowbrook") == 0) win = GTK_WINDOW(l->data);
    g_list_free(all);
    return win && gtk_widget_get_visible(GTK_WIDGET(win)) ? win : nullptr;
}

}  // namespace tbtest
