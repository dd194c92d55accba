// Whether the window of the browser-mode page is still open, judged by the page's heartbeat:
// a browser may hand the window to a browser process that was already running, so no
// process's exit can tell. The window counts as closed when no page has beaten for `silence`
// (after the first beat; `hiddenSilence` after a beat from a hidden page, whose timers the
// browser may slow to one a minute), shortly after the last page said it was closing (a
// reload's new page beats again within that time; a closed page's late beats count for
// nothing), or when no page came at all within `firstBeat`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace shell {

struct HeartbeatLimits {
    std::chrono::steady_clock::duration firstBeat = std::chrono::minutes(2);
    std::chrono::steady_clock::duration silence = std::chrono::seconds(10);
    std::chrono::steady_clock::duration hiddenSilence = std::chrono::minutes(3);
    std::chrono::steady_clock::duration afterClose = std::chrono::seconds(2);
};

class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = HeartbeatLimits;

    explicit Heartbeat(Clock::time_point start, Limits limits = {});

    void beat(const std::string& page, Clock::time_point now, bool hidden = false);
    void closing(const std::string& page, Clock::time_point now);
    // The time from which the window counts as closed unless a page beats before it.
    Clock::time_point deadline() const;

    // Blocks until the deadline has passed on the real clock (true) or stop() (false).
    bool waitForEnd();
    void stop();

private:
    Clock::time_point deadlineLocked() const;

    mutable std::mutex mu_;
    std::condition_variable changed_;
    Limits limits_;
    Clock::time_point start_;
    Clock::time_point lastClose_{};
    std::map<std::string, Clock::time_point> pages_;  // each open page's time of silence
    std::set<std::string> closed_;
    bool beaten_ = false;
    bool stopped_ = false;
};

}  // namespace shell
