/*
 * Builds the reminder list from a stored backup failure, warranty dates and open repairs, under
 * one read scope. Each query is limited to kEachKind rows and appends to the same vector, so the
 * order of the blocks is the order shown. Date limits are computed as local YYYY-MM-DD text and
 * compared as text in the queries; the day counts in the messages come from daysBetween.
 */
#include "core/finance/reminders.h"

#include <chrono>
#include <string>

#include "base/text.h"
#include "core/movements/maintenance.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"

namespace core {
namespace {

constexpr int kSoonDays = 30;      // a warranty ending this many days ahead is near
constexpr int kLapsedDays = 7;     // a warranty ended this many days ago is still worth a word
constexpr int kOverdueDays = 30;   // a repair open longer than this is overdue
// Applied to each query by itself, so one crowded kind cannot push out the others.
constexpr int kEachKind = 3;

// The local calendar date `days` from today.
std::string dayFromToday(int days) {
    LocalTime t = toLocal(now());
    // The day may leave the month's range; the round trip through fromLocal and toLocal brings it
    // back, so 25 January + 30 is day 55 and becomes 24 February.
    t.day += days;
    t.hour = 12;  // noon: no daylight-saving change moves it to another day
    t.minute = t.second = 0;
    return timestampText(toLocal(fromLocal(t))).substr(0, 10);
}

// Calendar days from one valid YYYY-MM-DD to another.
long long daysBetween(const std::string& from, const std::string& to) {
    using namespace std::chrono;
    // Both dates become day numbers, so month lengths and leap years are accounted for and clock
    // changes play no part. The text must already be valid, since stoi throws on anything that is
    // not a number.
    auto day = [](const std::string& d) {
        return sys_days{year{std::stoi(d.substr(0, 4))} / static_cast<unsigned>(std::stoi(d.substr(5, 2))) /
                        static_cast<unsigned>(std::stoi(d.substr(8, 2)))};
    };
    // Positive when `to` is the later date, so callers choose the order that gives a positive
    // count.
    return (day(to) - day(from)).count();
}

}  // namespace

base::Result<std::vector<TodoItem>> ListReminders(Store& s) {
    auto g = s.Read();
    Db& db = s.Database();
    const std::string today = todayText();
    std::vector<TodoItem> out;
    auto add = [&](TodoItem item) { out.push_back(std::move(item)); };
    // Kept until a backup succeeds.
    TB_ASSIGN_OR_RETURN(const std::string failure, s.GetSetting(kBackupFailureKey));
    // The item is dated today, as the setting supplies only the failure text.
    if (!failure.empty()) add({"自动备份失败", "自动备份失败：" + failure, "", today, "settings", ""});
    // Shared by the next two blocks, which differ only in the bound dates. Both ends are
    // inclusive, and the lower one also drops empty dates. The join leaves out extras without an
    // asset.
    const char* warranties =
        "SELECT e.asset_no, a.name, e.warranty_until FROM asset_extra e "
        "JOIN asset a ON a.asset_no = e.asset_no WHERE a.status <> ? "
        "AND e.warranty_until >= ? AND e.warranty_until <= ? "
        "ORDER BY e.warranty_until, e.asset_no LIMIT ?";
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(warranties));
        // A warranty ending today belongs here and reads 0 days; the lapsed window stops at
        // yesterday, so no warranty appears in both.
        st.bindAll(kAssetScrapped, today, dayFromToday(kSoonDays), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            std::string until = row.colText(2);
            add({"保修即将到期",
                 base::format("%s 保修将于 %lld 天后到期", row.colText(1).c_str(), daysBetween(today, until)),
                 row.colText(0), until, "asset-card", ""});
        }));
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(warranties));
        // On 10 June this covers 3 to 9 June. The ascending order puts the longest lapsed first,
        // and those are kept when the limit cuts.
        st.bindAll(kAssetScrapped, dayFromToday(-kLapsedDays), dayFromToday(-1), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            std::string until = row.colText(2);
            add({"保修已过期",
                 base::format("%s 保修已过期 %lld 天", row.colText(1).c_str(), daysBetween(until, today)),
                 row.colText(0), until, "asset-card", ""});
        }));
    }
    {
        TB_ASSIGN_OR_RETURN(auto st, db.prepare(kMaintenanceColumns.select(
                                         std::string(kMaintenanceFrom) +
                                         " WHERE m.status = ? AND m.start_date < ? ORDER BY m.start_date, m.id LIMIT ?")));
        // The comparison is strict: a repair begun exactly 30 days ago is not listed, one begun 31
        // days ago is. The oldest come first.
        st.bindAll(kMaintOpen, dayFromToday(-kOverdueDays), kEachKind);
        TB_TRY(st.eachRow([&](const Stmt& row) {
            const MaintenanceRecord m = kMaintenanceColumns.read(row);
            std::string content =
                base::format("%s 维修已 %lld 天", m.assetName.c_str(), daysBetween(m.startDate, today));
            if (!m.vendor.empty()) content += "（" + m.vendor + "）";
            add({"维修超时", content, m.maintNo, m.startDate, "maintenance", ""});
        }));
    }
    return out;
}

}  // namespace core
