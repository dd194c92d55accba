// The one clock of the program and the time texts built from it (all local time).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace core {

using TimePoint = std::chrono::system_clock::time_point;

// Replaces the clock (tests); an empty function restores the system clock.
void setClock(std::function<TimePoint()> clock);
TimePoint now();

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

LocalTime toLocal(TimePoint t);
// Builds a time point from local fields; out-of-range fields carry over (31 Feb → 3 Mar).
TimePoint fromLocal(const LocalTime& lt);

std::string timestampText(const LocalTime& lt);  // YYYY-MM-DD HH:MM:SS
std::string nowText();                           // timestamp of now()
std::string todayText();                         // YYYY-MM-DD
std::string monthText();                         // YYYY-MM
int currentYear();

// A real calendar date written exactly YYYY-MM-DD.
bool validDate(std::string_view s);
// A real month written exactly YYYY-MM.
bool validMonth(std::string_view s);
// The month `delta` months after a valid YYYY-MM (or the month of a valid date).
std::string addMonths(const std::string& monthOrDate, int delta);

}  // namespace core
