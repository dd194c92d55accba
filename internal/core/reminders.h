// Reminders the dashboard's to-do list carries after its own kinds: an automatic backup that
// failed ("自动备份失败"), warranties ending within
// 30 days ("保修即将到期") or ended within the last 7 ("保修已过期"), and repairs open for more
// than 30 days ("维修超时").
#pragma once

#include <cstddef>
#include <vector>

#include "base/error.h"
#include "core/dashboard.h"

namespace core {

class Db;

// Appends up to three items of each kind, in that order, while `out` holds fewer than `limit`.
// REQUIRES: the connection lock is held.
base::Status appendReminders(Db& db, std::vector<TodoItem>& out, std::size_t limit);

}  // namespace core
