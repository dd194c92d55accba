#include <cstdio>
#include <cstring>

#include "shell/desktop_state.h"
#include "shell/print_page.h"

namespace shell {
namespace {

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

}  // namespace

void addPrintScript(const std::shared_ptr<State>& st, WebKitUserContentManager* ucm) {
    // GTK's print takes its paper from the page setup, not from @page: the page's
    // data-print-page ("210x297") comes first.
    WebKitUserScript* ps = webkit_user_script_new(kPrintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, ps);
    webkit_user_script_unref(ps);
    g_signal_connect_data(ucm, "script-message-received::tallowbrook-print", G_CALLBACK(onPrintPageMessage),
                          new std::shared_ptr<State>(st),
                          freeStateClosure,
                          GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(ucm, "tallowbrook-print");
}

void handlePrints(const std::shared_ptr<State>& st) {
    g_signal_connect_data(st->view, "print", G_CALLBACK(onPrint), new std::shared_ptr<State>(st),
                          freeStateClosure,
                          GConnectFlags(0));
}

}  // namespace shell
