/*
 * Confines the web view to the program's own page and takes away the browser features around it.
 * lockDown connects the handlers that judge navigation, new windows, menus, permissions and keys,
 * while lockedDownSettings and refuseDownloads prepare the view's settings and its context.
 * isPageAddress is the one test behind both navigation and camera access, and addresses turned
 * away by the navigation handlers are reported through refuse.
 */
#include <gdk/gdkkeysyms.h>

#include "shell/desktop_state.h"

namespace shell {

bool isPageAddress(const char* uri) {
    // A match by prefix: whatever follows kPageUri, such as a path or a query, is accepted, and a
    // null address is not.
    return uri && g_str_has_prefix(uri, kPageUri);
}

namespace {

void refuse(State* st, const char* uri) {
    // The callback is optional, and a null address is reported as an empty string.
    if (st->options.onRefused) st->options.onRefused(uri ? uri : "");
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
    auto* st = static_cast<State*>(data);
    // Returning TRUE tells WebKit that the decision has been made here, so each branch has to call
    // use or ignore first.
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
        // New windows are refused even for the page's own address, since the program has a single
        // view.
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
        // Other kinds of decision are refused without being reported, as no address is read from
        // them.
        webkit_policy_decision_ignore(d);
        return TRUE;
    }
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* a, gpointer data) {
    refuse(static_cast<State*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(a)));
    // Returning null gives WebKit no view to open the new window in.
    return nullptr;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;  // the page has no right-click menu of the browser's
}

// The camera, video only, for the program's own page (the counting sheet scans labels with
// it); every other request of any page is refused.
gboolean onPermission(WebKitWebView* view, WebKitPermissionRequest* r, gpointer) {
    // Requests of other kinds, such as location or notifications, fall through to the denial
    // below. The return after allowing keeps a request from being answered twice.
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

// The handler sits on the window and runs before the key is passed to the focused view; TRUE stops
// it there, so neither the page nor WebKit sees it.
gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer) { return isShellKey(e->keyval, e->state) ? TRUE : FALSE; }

}  // namespace

// A request for camera and microphone together is refused as a whole, not reduced to video.
bool grantsCapture(const char* uri, bool video, bool audio) { return video && !audio && isPageAddress(uri); }

bool isShellKey(unsigned keyval, unsigned modifiers) {
    // Caps Lock and Num Lock are outside the mask, so their state does not change the answer.
    const unsigned mods = modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    const bool ctrl = (mods & GDK_CONTROL_MASK) != 0;
    const bool shift = (mods & GDK_SHIFT_MASK) != 0;
    const bool alt = (mods & GDK_MOD1_MASK) != 0;
    // With Shift held the key arrives as a capital, so Ctrl+Shift+R is compared as r.
    const unsigned k = gdk_keyval_to_lower(keyval);
    switch (k) {
    // The keys in this switch are taken whatever modifiers are held.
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
    // Alt with an arrow moves through the history and Alt+Home goes to the home page, either of
    // which would leave the page.
    if (alt && !ctrl && (k == GDK_KEY_Left || k == GDK_KEY_Right || k == GDK_KEY_Home)) return true;
    // Only Ctrl without Alt goes further; plain typing and Ctrl+Alt combinations stay with the
    // page.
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
        // Taken only with Shift, so Ctrl+C still copies while Ctrl+Shift+C is blocked.
        return shift;
    default:
        return false;
    }
}

void refuseDownloads(WebKitWebContext* ctx) {
    // Catches downloads that start without passing onDecidePolicy. The unary plus turns the lambda
    // into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(ctx, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                         webkit_download_cancel(d);
                     }),
                     nullptr);
}

WebKitSettings* lockedDownSettings(bool mockCaptureDevices) {
    // The caller receives the reference made here and has to release it.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_caret_browsing(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);  // the camera; its requests: onPermission
    // Mock devices are simulated by WebKit, so capture can run without a real camera; onPermission
    // still decides each request.
    if (mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    return settings;
}

void lockDown(State& st) {
    // The handlers keep the bare address of st, so it must stay in place for as long as the view
    // and the window can emit signals.
    g_signal_connect(st.view, "decide-policy", G_CALLBACK(onDecidePolicy), &st);
    g_signal_connect(st.view, "create", G_CALLBACK(onCreate), &st);
    g_signal_connect(st.view, "context-menu", G_CALLBACK(onContextMenu), &st);
    g_signal_connect(st.view, "permission-request", G_CALLBACK(onPermission), &st);
    g_signal_connect(st.window, "key-press-event", G_CALLBACK(onKey), &st);
}

}  // namespace shell
