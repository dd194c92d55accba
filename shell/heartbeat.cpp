/*
 * Turns the pages' beats and closings into one deadline under a shared mutex; each change wakes
 * waitForEnd to work it out again.
 */
#include "shell/heartbeat.h"

#include <algorithm>

namespace shell {

Heartbeat::Heartbeat(Clock::time_point start, Limits limits) : limits_(limits), start_(start) {}

void Heartbeat::beat(const std::string& page, Clock::time_point now, bool hidden) {
    std::lock_guard lock(mu_);
    if (closed_.count(page)) return;
    // The newest beat wins even when it shortens the time: by default, hidden at 0 s gives 180 s,
    // then shown at 5 s gives 15 s.
    pages_[page] = now + (hidden ? limits_.hiddenSilence : limits_.silence);
    beaten_ = true;
    changed_.notify_all();
}

void Heartbeat::closing(const std::string& page, Clock::time_point now) {
    std::lock_guard lock(mu_);
    pages_.erase(page);
    closed_.insert(page);
    lastClose_ = std::max(lastClose_, now);
    changed_.notify_all();
}

Heartbeat::Clock::time_point Heartbeat::deadline() const {
    std::lock_guard lock(mu_);
    return deadlineLocked();
}

Heartbeat::Clock::time_point Heartbeat::deadlineLocked() const {
    if (!beaten_) return start_ + limits_.firstBeat;
    // After a first beat only closing() can empty pages_, so lastClose_ has been set by now.
    if (pages_.empty()) return lastClose_ + limits_.afterClose;
    Clock::time_point latest = start_;
    for (const auto& [page, silent] : pages_) latest = std::max(latest, silent);
    return latest;
}

bool Heartbeat::waitForEnd() {
    std::unique_lock lock(mu_);
    while (!stopped_) {
        // Taken afresh on each pass, since a beat or closing during the wait may have moved it.
        const auto until = deadlineLocked();
        if (Clock::now() >= until) return true;
        changed_.wait_until(lock, until);
    }
    return false;
}

void Heartbeat::stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    changed_.notify_all();
}

}  // namespace shell
