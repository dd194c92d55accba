// The home screen's figures and to-do reminders, computed from the tables on every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct DeptValueRow {
    std::string dept;
    double value = 0;
};
TB_RECORD_JSON(DeptValueRow, dept, value)

struct StatusValueRow {
    std::string status;
    std::int64_t count = 0;
};
TB_RECORD_JSON(StatusValueRow, status, count)

struct TodoItem {
    std::string kind, content, billNo, date, route, takeNo;
};
TB_RECORD_JSON(TodoItem, kind, content, billNo, date, route, takeNo)

struct DashboardData {
    std::string updatedAt;
    std::int64_t totalCount = 0;
    double totalValue = 0;
    std::int64_t deptCount = 0, inUseCount = 0, yearNewCount = 0;
    double yearNewValue = 0;
    std::int64_t takeDiffCount = 0, takeGain = 0, takeLoss = 0;
    std::vector<DeptValueRow> deptDist;
    std::vector<StatusValueRow> statusDist;
    std::vector<TodoItem> todos;
};
TB_RECORD_JSON(DashboardData, updatedAt, totalCount, totalValue, deptCount, inUseCount,
               yearNewCount, yearNewValue, takeDiffCount, takeGain, takeLoss, deptDist,
               statusDist, todos)

// The figures, and as todos at most ten items: scrapped assets without a scrapping disposal,
// stocktakes with differences, the oldest open issues and the depreciation reminder of the
// current month (the warranty, repair and backup reminders are core/finance/reminders.h,
// listed apart).
base::Result<DashboardData> Dashboard(Store& s);
// Whole days from midnight UTC of the date to now (so it steps at the zone offset, not at
// local midnight); 0 for a bad date or a date still ahead.
std::int64_t daysSince(const std::string& date);

}  // namespace core
