// Reminders the dashboard shows in a card of their own, beside the to-do list: an automatic
// backup that failed ("自动备份失败"), warranties ending within 30 days ("保修即将到期") or
// ended within the last 7 ("保修已过期"), and repairs open for more than 30 days ("维修超时").
#pragma once

#include <vector>

#include "base/error.h"
#include "core/finance/dashboard.h"

namespace core {

class Store;

// Up to three items of each kind, in that order, as to-do items (takeNo empty).
base::Result<std::vector<TodoItem>> ListReminders(Store& s);

}  // namespace core
