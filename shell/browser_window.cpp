/*
 * Works out how the page opens in a browser's application window: the rectangle in browser units,
 * the program to run, its switches, the profile folder and the final command line. The functions
 * share no state, and only chooseBrowser looks outside its arguments, through the isFile callback.
 */
#include "shell/browser_window.h"

#include <algorithm>
#include <cmath>

namespace shell {

const char* const kDefaultBrowserMessage = "未找到 Microsoft Edge 或 Google Chrome，已使用默认浏览器打开栖簿安。";

ScreenRect centredWindow(const ScreenRect& workArea, double scale, const WindowSettings& window) {
    // Written as a negation so that NaN is replaced too, which scale <= 0 would let through.
    if (!(scale > 0)) scale = 1;
    // Floor rounds negative positions the same way as positive ones; a bare cast would round them
    // towards zero.
    const auto units = [scale](int pixels) { return static_cast<int>(std::floor(pixels / scale)); };
    const int areaX = units(workArea.x), areaY = units(workArea.y);
    const int areaW = units(workArea.width), areaH = units(workArea.height);
    ScreenRect r;
    r.width = std::min(window.width, areaW);
    r.height = std::min(window.height, areaH);
    // At scale 1.5 a work area 1920 pixels wide is 1280 units, so a window 1000 units wide starts
    // 140 units in.
    r.x = areaX + (areaW - r.width) / 2;
    r.y = areaY + (areaH - r.height) / 2;
    return r;
}

BrowserChoice chooseBrowser(const std::vector<std::string>& edge, const std::vector<std::string>& chrome,
                            const std::function<bool(const std::string&)>& isFile) {
    // Every Edge path is tried before the first Chrome path, and empty entries are skipped without
    // asking isFile.
    for (const auto& [kind, paths] : {std::pair{BrowserKind::Edge, &edge}, std::pair{BrowserKind::Chrome, &chrome}})
        for (const auto& p : *paths)
            if (!p.empty() && isFile(p)) return {kind, p};
    return {};
}

std::vector<std::string> appWindowArguments(const std::string& url, const std::string& profileDir,
                                            const ScreenRect& window) {
    // Each entry is one unquoted argument; windowsCommandLine adds the quotes that keep a path
    // with spaces whole.
    return {
        "--app=" + url,
        "--user-data-dir=" + profileDir,
        "--window-size=" + std::to_string(window.width) + "," + std::to_string(window.height),
        "--window-position=" + std::to_string(window.x) + "," + std::to_string(window.y),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
    };
}

std::string profileFolder(const std::string& roamingAppData, const std::string& exeFileName) {
    std::string dir = roamingAppData;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    dir += exeFileName;
    dir += '\\';
    return dir;
}

namespace {

// CommandLineToArgvW's rules: backslashes are literal unless they precede a quote, where each
// pair gives one backslash and an odd one escapes the quote.
std::string quoted(const std::string& arg) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // One backslash before a quote becomes three: a pair for the backslash and one to escape
        // the quote.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled, or the last would escape the closing quote.
    // profileFolder's result ends in one.
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
    // The program's name is read up to the next quote, with no escapes at all.
    std::string line = "\"";
    line += program;
    line += '"';
    for (const auto& a : args) {
        line += ' ';
        line += quoted(a);
    }
    return line;
}

}  // namespace shell
