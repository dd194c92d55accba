// Date fields in the desktop window read the Chinese way, YYYY/MM/DD, whatever the system's
// locale: CTest runs this program under LANG=C, where a web view left to itself writes
// 03/05/2024. A page shows a date input holding 2024-03-05 above the plain texts "2024/03/05"
// and "03/05/2024" in the same font; the glyphs the window draws for the input must be those
// of the first text. The date pickers, GTK calendars, name the months in Chinese too; CTest
// puts a compiled zh_CN.UTF-8 locale on LOCPATH, as a Chinese desktop has one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>

#include "app/registry.h"
#include "shell/desktop_shell.h"
#include "shell/main_window.h"
#include "support/temp_dir.h"

namespace {

using core::Json;

// Each line is a block 40px high with its ink at the same place, so that the three can be
// compared pixel for pixel.
const char kDatesIndex[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>dates</title>
<link rel="stylesheet" href="dates.css"><script src="dates.js"></script>
</head><body>
<div class="line"><input type="date" value="2024-03-05"></div>
<div class="line">2024/03/05</div>
<div class="line">03/05/2024</div>
</body></html>
)";

const char kDatesStyle[] = R"(
body { margin: 0; background: #fff; }
.line { height: 40px; font: 20px/40px 'DejaVu Sans Mono', monospace; color: #000; }
input { font: inherit; color: inherit; border: 0; padding: 0; margin: 0; height: 40px;
        background: #fff; outline: none; width: 300px; }
)";

const char kDatesScript[] = R"JS(
window.addEventListener('load', () => {
  requestAnimationFrame(() => requestAnimationFrame(() =>
    App.Drawn({ language: navigator.language, languages: navigator.languages,
                dateText: new Date(2024, 2, 5).toLocaleDateString() })));
});
)JS";

std::vector<shell::PageFile> datesPage() {
    auto file = [](const char* name, const char* type, const char* text, std::size_t n) {
        return shell::PageFile{name, type, reinterpret_cast<const unsigned char*>(text), n - 1};
    };
    return {file("index.html", "text/html; charset=utf-8", kDatesIndex, sizeof kDatesIndex),
            file("dates.css", "text/css; charset=utf-8", kDatesStyle, sizeof kDatesStyle),
            file("dates.js", "text/javascript; charset=utf-8", kDatesScript, sizeof kDatesScript)};
}

// One 40px line of the snapshot as its glyphs, left to right: each glyph is a run of columns
// holding dark pixels, kept as its black-and-white mask over the line's height. The date
// input puts a little room between its fields, so glyphs are compared one by one rather than
// as a whole line.
using Glyph = std::vector<bool>;
using Glyphs = std::vector<Glyph>;

Glyphs glyphsOfLine(cairo_surface_t* s, int line) {
    const int w = std::min(cairo_image_surface_get_width(s), 400);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* px = cairo_image_surface_get_data(s);
    auto isDark = [&](int x, int y) {
        uint32_t v = *reinterpret_cast<const uint32_t*>(px + y * stride + x * 4);
        return ((v >> 16 & 0xff) + (v >> 8 & 0xff) + (v & 0xff)) / 3 < 128;
    };
    auto columnDark = [&](int x) {
        for (int y = line * 40; y < line * 40 + 40; ++y)
            if (isDark(x, y)) return true;
        return false;
    };
    Glyphs out;
    for (int x = 0; x < w;) {
        if (!columnDark(x)) {
            ++x;
            continue;
        }
        Glyph g;
        for (; x < w && columnDark(x); ++x)
            for (int y = line * 40; y < line * 40 + 40; ++y) g.push_back(isDark(x, y));
        out.push_back(std::move(g));
    }
    return out;
}

const std::filesystem::path kDatesShot = std::filesystem::path(TB_BINARY_DIR) / "test-artifacts" / "desktop-dates.png";

struct DatesWorld {
    shell::DesktopShell* desktop = nullptr;
    std::promise<Json> seen;
    std::optional<Glyphs> field, chinese, american;
    std::string snapshotError;
    std::string monthName;  // March, as a GTK calendar in the window names it
};

void onSnapshot(GObject* view, GAsyncResult* res, gpointer data) {
    auto* w = static_cast<DatesWorld*>(data);
    GError* err = nullptr;
    cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, &err);
    if (!s) {
        w->snapshotError = err ? err->message : "no snapshot";
        g_clear_error(&err);
    } else {
        cairo_surface_flush(s);
        w->field = glyphsOfLine(s, 0);
        w->chinese = glyphsOfLine(s, 1);
        w->american = glyphsOfLine(s, 2);
        g_mkdir_with_parents(kDatesShot.parent_path().c_str(), 0755);
        cairo_surface_write_to_png(s, kDatesShot.c_str());
        cairo_surface_destroy(s);
    }
    w->desktop->close();
}

gboolean takeSnapshot(gpointer data) {
    auto* w = static_cast<DatesWorld*>(data);
    GtkWindow* win = tbtest::shownMainWindow();
    if (!win) return G_SOURCE_CONTINUE;
    // What GtkCalendar does for its month names: strftime's %B, read as the locale's text.
    std::tm march{};
    march.tm_year = 124, march.tm_mon = 2, march.tm_mday = 5;
    char name[64] = "";
    std::strftime(name, sizeof name, "%B", &march);
    if (gchar* utf8 = g_locale_to_utf8(name, -1, nullptr, nullptr, nullptr)) {
        w->monthName = utf8;
        g_free(utf8);
    }
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(win)));
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 onSnapshot, w);
    return G_SOURCE_REMOVE;
}

TEST(DesktopDates, DateInputsReadYearMonthDayUnderTheCLocale) {
    ASSERT_STREQ(std::getenv("LANG"), "C") << "CTest runs this under LANG=C";
    tbtest::TempDir xdg;
    setenv("XDG_DATA_HOME", xdg.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", xdg.file("cache").c_str(), 1);
    DatesWorld w;
    app::Registry reg;
    reg.add("Drawn", [&w](const app::Args& a) -> base::Result<Json> {
        w.seen.set_value(a.rec<Json>(0));
        g_timeout_add(20, takeSnapshot, &w);
        return Json(nullptr);
    });
    auto page = datesPage();
    shell::DesktopOptions opts;
    opts.page = page;
    shell::DesktopShell desktop(reg, opts);
    w.desktop = &desktop;

    base::Status st = desktop.run();
    ASSERT_TRUE(st) << st.error().text();
    auto fut = w.seen.get_future();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Json seen = fut.get();
    EXPECT_EQ(seen["language"], "zh-CN");
    EXPECT_EQ(seen["languages"], Json::parse(R"(["zh-CN"])"));
    EXPECT_EQ(seen["dateText"], "2024/3/5");

    EXPECT_EQ(w.monthName, "三月") << "the date pickers name the months in Chinese (LOCPATH holds zh_CN.UTF-8)";

    ASSERT_EQ(w.snapshotError, "");
    ASSERT_TRUE(w.field && w.chinese && w.american);
    ASSERT_EQ(w.chinese->size(), 10u) << "the reference text was not drawn as ten glyphs (" << kDatesShot << ")";
    ASSERT_NE(*w.chinese, *w.american);
    EXPECT_EQ(*w.field, *w.chinese) << "the date input does not read 2024/03/05 (" << kDatesShot << ")";
}

}  // namespace
