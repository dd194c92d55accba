// The Windows window's choices, as pure functions: the browser, the window's place, the
// profile folder and the command line the browser is started with.
#include <gtest/gtest.h>

#include <set>

#include "shell/browser_window.h"

namespace {

using shell::BrowserKind;
using shell::ScreenRect;

// chooseBrowser gets the candidate paths and a predicate that says whether a file exists, so the
// choice is tested without touching the disk. Edge candidates are tried in list order before
// Chrome's, and a path is returned only when a browser was found.
TEST(BrowserWindow, EdgeFirstThenChromeThenTheDefaultBrowser) {
    // The first Edge entry is empty, as when nothing is registered. The last case makes the
    // predicate accept the empty string, and Default is still expected, so chooseBrowser has to
    // skip empty candidates itself instead of leaving them to the predicate.
    const std::vector<std::string> edge = {"", R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
                                           R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)"};
    const std::vector<std::string> chrome = {R"(C:\Apps\chrome.exe)", R"(C:\Program Files\Google\Chrome\Application\chrome.exe)"};
    struct Case {
        const char* what;
        std::set<std::string> files;
        BrowserKind kind;
        std::string path;
    };
    const Case cases[] = {
        {"both", {edge[1], chrome[0]}, BrowserKind::Edge, edge[1]},
        {"Edge in its second place", {edge[2], chrome[1]}, BrowserKind::Edge, edge[2]},
        {"Chrome alone", {chrome[1]}, BrowserKind::Chrome, chrome[1]},
        {"Chrome's registered path first", {chrome[0], chrome[1]}, BrowserKind::Chrome, chrome[0]},
        {"neither", {}, BrowserKind::Default, ""},
        {"an empty registered path is never a file", {""}, BrowserKind::Default, ""},
    };
    for (const auto& c : cases) {
        auto got = shell::chooseBrowser(edge, chrome, [&](const std::string& p) { return c.files.count(p) > 0; });
        EXPECT_EQ(got.kind, c.kind) << c.what;
        EXPECT_EQ(got.path, c.path) << c.what;
    }
}

// The area is divided by the scale, the window is cut to what fits, and the rest is split evenly.
// At 125 %, 1920 × 1030 becomes 1536 × 824, which leaves 256 and 4 over and so a corner at 128, 2.
// A scale of 0 counts as 1.
TEST(BrowserWindow, TheWindowIsCentredInTheWorkArea) {
    const shell::WindowSettings settings;  // 1280 × 820
    struct Case {
        const char* what;
        ScreenRect area;
        double scale;
        ScreenRect window;
    };
    // The area's own origin is added after centring: with the taskbar on the left, x is 62 + (1858
    // - 1280) / 2 = 351.
    const Case cases[] = {
        {"full HD, taskbar below", {0, 0, 1920, 1040}, 1.0, {320, 110, 1280, 820}},
        {"taskbar on the left", {62, 0, 1858, 1080}, 1.0, {351, 130, 1280, 820}},
        {"150 %", {0, 0, 2880, 1620}, 1.5, {320, 130, 1280, 820}},
        {"a small screen", {0, 0, 1366, 728}, 1.0, {43, 0, 1280, 728}},
        {"smaller than the window both ways", {0, 0, 1024, 700}, 1.0, {0, 0, 1024, 700}},
        {"125 % on a small laptop", {0, 0, 1920, 1030}, 1.25, {128, 2, 1280, 820}},
        {"no scale reported", {0, 0, 1920, 1080}, 0.0, {320, 130, 1280, 820}},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::centredWindow(c.area, c.scale, settings), c.window) << c.what;
}

// The result ends in one backslash whether or not the roaming folder came with one, and the
// executable's name keeps its extension.
TEST(BrowserWindow, TheProfileLivesInTheRoamingFolderUnderTheExecutablesName) {
    EXPECT_EQ(shell::profileFolder(R"(C:\Users\张三\AppData\Roaming)", "tallowbrook.exe"),
              R"(C:\Users\张三\AppData\Roaming\tallowbrook.exe\)");
    EXPECT_EQ(shell::profileFolder(R"(C:\Users\a\AppData\Roaming\)", "tallowbrook.exe"),
              R"(C:\Users\a\AppData\Roaming\tallowbrook.exe\)");
}

// The whole vector is compared, so an added, dropped or reordered switch fails here. The rectangle
// is x, y, width, height, hence size 1280,820 and position 320,110. The arguments are still
// unquoted; windowsCommandLine adds the quotes.
TEST(BrowserWindow, TheBrowsersArgumentsOpenTheAppWindowAndNothingElse) {
    auto args = shell::appWindowArguments("http://127.0.0.1:50123/?start=abc", R"(C:\Users\a\AppData\Roaming\tallowbrook.exe\)",
                                          {320, 110, 1280, 820});
    const std::vector<std::string> want = {
        "--app=http://127.0.0.1:50123/?start=abc",
        R"(--user-data-dir=C:\Users\a\AppData\Roaming\tallowbrook.exe\)",
        "--window-size=1280,820",
        "--window-position=320,110",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
    EXPECT_EQ(args, want);
}

// Each line as CommandLineToArgvW reads it back into the same arguments.
TEST(BrowserWindow, TheCommandLineIsQuotedForWindows) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // This path contains a space, so the expected lines start with it in quotes.
    const std::string exe = R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)";
    const std::string q = "\"" + exe + "\"";
    // Quotes appear only around an argument that is empty or holds a space. Inside them,
    // backslashes double only before a quote: the folder's last one becomes two so that it does
    // not escape the closing quote, and two before an inner quote become four plus one for the
    // quote itself.
    const Case cases[] = {
        {{"--no-first-run"}, q + " --no-first-run"},
        {{R"(--user-data-dir=C:\Users\a\AppData\Roaming\tallowbrook.exe\)"}, q + R"( --user-data-dir=C:\Users\a\AppData\Roaming\tallowbrook.exe\)"},
        {{R"(--user-data-dir=C:\Users\李 四\AppData\Roaming\tallowbrook.exe\)"},
         q + R"( "--user-data-dir=C:\Users\李 四\AppData\Roaming\tallowbrook.exe\\")"},
        {{R"(say "hi")"}, q + R"( "say \"hi\"")"},
        {{R"(a\\"b c)"}, q + R"( "a\\\\\"b c")"},
        {{""}, q + R"( "")"},
        {{"a", "b c"}, q + R"( a "b c")"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::windowsCommandLine(exe, c.args), c.line) << c.line;
}

}  // namespace
