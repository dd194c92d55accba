/*
 * Supplies the current time, converts it to and from local calendar fields, and writes and checks
 * fixed-width date texts. The text helpers for the present moment all go through now(), so a clock
 * installed with setClock() changes them together. Validation and month arithmetic work on the
 * text alone and never read the clock.
 */
#include "core/store/timeutil.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/system.h"

namespace core {
namespace {

std::mutex clockMu;
std::function<TimePoint()> clockFn;

// Does no bounds check: callers test the size of s first. Signs and spaces fail.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

int daysInMonth(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : d[m - 1];
}

}  // namespace

void setClock(std::function<TimePoint()> clock) {
    std::lock_guard<std::mutex> g(clockMu);
    clockFn = std::move(clock);
}

TimePoint now() {
    {
        std::lock_guard<std::mutex> g(clockMu);
        // Runs with clockMu held, so an installed clock must not call now() or setClock() itself.
        if (clockFn) return clockFn();
    }
    return std::chrono::system_clock::now();
}

LocalTime toLocal(TimePoint t) {
    const std::tm tm = platform::localTime(std::chrono::system_clock::to_time_t(t));
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TimePoint fromLocal(const LocalTime& lt) {
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    return std::chrono::system_clock::from_time_t(platform::fromLocalTime(tm));
}

// Zero padding makes text order match time order, which the log cleanup's "log_time < ?" relies
// on.
std::string timestampText(const LocalTime& lt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", lt.year, lt.month, lt.day,
                  lt.hour, lt.minute, lt.second);
    return buf;
}

std::string nowText() { return timestampText(toLocal(now())); }
std::string todayText() { return nowText().substr(0, 10); }
std::string monthText() { return nowText().substr(0, 7); }
int currentYear() { return toLocal(now()).year; }

bool validDate(std::string_view s) {
    int y, m, d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
    // The month test comes before daysInMonth(), which indexes its table with m - 1.
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

bool validMonth(std::string_view s) {
    int y, m;
    if (s.size() != 7 || s[4] != '-') return false;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m)) return false;
    return m >= 1 && m <= 12;
}

std::string addMonths(const std::string& monthOrDate, int delta) {
    int y = std::stoi(monthOrDate.substr(0, 4));
    int m = std::stoi(monthOrDate.substr(5, 2)) - 1 + delta;
    // Division truncates toward zero, so negative months need their own rounding down: "2024-01"
    // with delta -1 gives m = -1, year 2023, then month index 11, "2023-12".
    y += m >= 0 ? m / 12 : -((11 - m) / 12);
    m = ((m % 12) + 12) % 12;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", y, m + 1);
    return buf;
}

}  // namespace core
