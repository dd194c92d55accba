#include "core/finance/reminders.h"

#include <chrono>
#include <string>

#include "base/text.h"
#include "core/store/db.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

constexpr int kSoonDays = 30;      // a warranty ending this many days ahead is near
constexpr int kLapsedDays = 7;     // a warranty ended this many days ago is still worth a word
constexpr int kOverdueDays = 30;   // a repair open longer than this is overdue
constexpr int kEachKind = 3;

// The local calendar date `days` from today.
std::string dayFromToday(int days) {
    LocalTime t = toLocal(now());
    t.day += days;
    t.hour = 12;  // noon: no daylight-saving change moves it to another day
    t.minute = t.second = 0;
    return timestampText(toLocal(fromLocal(t))).substr(0, 10);
}

// Calendar days from one valid YYYY-MM-DD to another.
long long daysBetween(const std::string& from, const std::string& to) {
    using namespace std::chrono;
    auto day = [](const std::string& d) {
        return sys_days{year{std::stoi(d.substr(0, 4))} / static_cast<unsigned>(std::stoi(d.substr(5, 2))) /
                        static_cast<unsigned>(std::stoi(d.substr(8, 2)))};
    };
    return (day(to) - day(from)).count();
}

}  // namespace

base::Result<std::vector<TodoItem>> ListReminders(Store& s) {
    auto g = s.read();
    Db& db = s.db();
    const std::string today = todayText();
    std::vector<TodoItem> out;
    auto add = [&](TodoItem item) { out.push_back(std::move(item)); };
    {
        // Kept until a backup succeeds.
        TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT value FROM setting WHERE key = 'backup.failure'"));
        TB_TRY(st.eachRow([&](const Stmt& row) {
            add({"自动备份失败", "自动备份失败：" + row.colText(0), "", today, "settings", ""});
        }));
    }
    const char* warranties =
        "SELECT e.asset_no, a.name, e.warranty_until FROM asset_extra e "
        "JOIN asset a ON a.asset_no = e.asset_no WHERE a.status <> '报废' "
        "AND e.warranty_until >= ? AND e.warranty_until <= ? "
        "ORDER BY e.warranty_until, e.asset_no LIMIT ?";
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(warranties));
        st.bindAll(today, dayFromToday(kSoonDays), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            std::string until = row.colText(2);
            add({"保修即将到期",
                 base::format("%s 保修将于 %lld 天后到期", row.colText(1).c_str(), daysBetween(today, until)),
                 row.colText(0), until, "asset-card", ""});
        }));
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(warranties));
        st.bindAll(dayFromToday(-kLapsedDays), dayFromToday(-1), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            std::string until = row.colText(2);
            add({"保修已过期",
                 base::format("%s 保修已过期 %lld 天", row.colText(1).c_str(), daysBetween(until, today)),
                 row.colText(0), until, "asset-card", ""});
        }));
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(
            "SELECT m.maint_no, COALESCE(a.name, ''), m.vendor, m.start_date FROM maintenance m "
            "LEFT JOIN asset a ON a.asset_no = m.asset_no WHERE m.status = '维修中' "
            "AND m.start_date < ? ORDER BY m.start_date, m.id LIMIT ?"));
        st.bindAll(dayFromToday(-kOverdueDays), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            std::string start = row.colText(3), vendor = row.colText(2);
            std::string content =
                base::format("%s 维修已 %lld 天", row.colText(1).c_str(), daysBetween(start, today));
            if (!vendor.empty()) content += "（" + vendor + "）";
            add({"维修超时", content, row.colText(0), start, "maintenance", ""});
        }));
    }
    return out;
}

}  // namespace core
