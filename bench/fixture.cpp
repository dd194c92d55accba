/*
 * Fills an empty ledger database with synthetic but plausible data, and builds rows plus an Excel
 * workbook for the asset import. A seeded generator is passed by reference through the small
 * helpers, so each draw moves on one shared stream and adding or removing a draw changes what
 * follows it. generateFixture inserts accounts and assets first and keeps a short in-memory list
 * of the assets in day order; the issue, disposal, stocktake and log steps pick from that list by
 * index, while depreciation reads the asset table back. All dates hang on one fixed "today", never
 * on the real clock.
 */
#include "fixture.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "core/system/accounts.h"
#include "core/ledger/assets.h"
#include "core/store/db.h"
#include "core/finance/depreciation.h"
#include "base/text.h"

namespace bench {
namespace {

using base::format;

// splitmix64: small, fast and the same everywhere.
struct Rng {
    // The whole state of the generator. A copy would replay the same numbers, which is why the
    // helpers below take Rng by reference.
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    // Steps the state by a fixed odd constant, then mixes a copy of it with shifts and
    // multiplications. The arithmetic relies on unsigned 64-bit wrap-around.
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of zero or less it returns 0 without drawing, so such a call leaves
    // the stream where it was.
    std::int64_t below(std::int64_t n) { return n <= 0 ? 0 : static_cast<std::int64_t>(next() % n); }
    // Both ends are included: between(1, 6) is 1 + below(6), so 1 to 6. If hi is less than lo the
    // result is lo.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // can be 0 but never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Since unit() stays below 1, chance(1) is always true and chance(0) is always false.
    bool chance(double p) { return unit() < p; }
    template <class T, std::size_t N>
    const T& pick(const T (&a)[N]) { return a[below(N)]; }
    // The vector must not be empty: below(0) gives 0, and element 0 would not exist.
    template <class T>
    const T& pick(const std::vector<T>& a) { return a[below(static_cast<std::int64_t>(a.size()))]; }
};

// Used as is for the database and plus one for the import rows, so the two draw from different
// streams.
constexpr std::uint64_t kSeed = 20250616;

// Days since 1970-01-01 and back, for dates written as YYYY-MM-DD.
int dayOf(int y, int m, int d) {
    using namespace std::chrono;
    // Expects a valid calendar date; nothing here checks it. Day numbers make the date arithmetic
    // and comparisons below plain integer work.
    return static_cast<int>(sys_days{year{y} / m / d}.time_since_epoch().count());
}
// The fixed width and zero padding make these texts sort in date order, which the depreciation
// step relies on when it compares them.
std::string dateText(int day) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{days{day}}};
    return base::format("%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
}
int yearOf(int day) {
    using namespace std::chrono;
    return static_cast<int>(year_month_day{sys_days{days{day}}}.year());
}
// secondOfDay runs from 0 to 86399. For example 34200 gives 34200 / 3600 = 9 hours and 34200 / 60
// % 60 = 30 minutes, so "09:30:00".
std::string stampText(int day, int secondOfDay) {
    return dateText(day) + base::format(" %02d:%02d:%02d", secondOfDay / 3600, secondOfDay / 60 % 60,
                                  secondOfDay % 60);
}

// The fixed current day. It must stay the same date as fixedLocalNow(), and the depreciation
// periods, written out as text further down, have to move with it. Most generated dates stop at
// kToday - 1; log rows run into the day itself.
const int kToday = dayOf(2025, 6, 16);

// What the ledger holds, by category: item names with their brands, models, price range and
// depreciation life.
struct Item {
    const char* name;
    // Brands and models run in parallel: models[i] belongs to brands[i]. A new entry has to keep
    // that order, or a brand will appear with another maker's model.
    std::vector<const char*> brands;
    std::vector<const char*> models;
    double minPrice, maxPrice;
    int life;
};
struct Category {
    const char* name;
    // Relative share, not a count. The weights happen to add up to 100, so they read as
    // percentages, but pickCategory sums them itself and other totals work too.
    int weight;
    std::vector<Item> items;
};

// Built once on the first call and kept until the program ends, so callers may hold references to
// its categories and items. Each category needs at least one item and each item at least one brand
// and model, because they are picked without a check for empty lists.
const std::vector<Category>& catalog() {
    static const std::vector<Category> c = {
        {"电子设备", 34,
         {{"笔记本电脑", {"联想", "戴尔", "华为", "惠普", "苹果"}, {"ThinkPad X1 Carbon", "Latitude 7440", "MateBook 14", "EliteBook 840", "MacBook Air M2"}, 4200, 16800, 4},
          {"台式电脑", {"联想", "戴尔", "惠普"}, {"启天 M450", "OptiPlex 7010", "ProDesk 400 G9"}, 3600, 8900, 5},
          {"液晶显示器", {"戴尔", "飞利浦", "AOC"}, {"U2723QE", "27E1N5600", "24B2XH"}, 799, 3999, 5},
          {"平板电脑", {"华为", "苹果", "小米"}, {"MatePad 11", "iPad Air 5", "Pad 6"}, 1999, 5999, 3},
          {"机架式服务器", {"华为", "浪潮", "戴尔"}, {"FusionServer 2288H V6", "NF5280M6", "PowerEdge R750"}, 28000, 96000, 6},
          {"千兆交换机", {"华为", "H3C", "锐捷"}, {"S5735-L24T4S", "S5130S-28S", "RG-S2928G"}, 1800, 12800, 5}}},
        {"办公设备", 24,
         {{"激光打印机", {"惠普", "兄弟", "佳能"}, {"LaserJet Pro M404dn", "HL-L5100DN", "LBP6230dn"}, 1200, 4800, 5},
          {"彩色复印机", {"理光", "柯尼卡美能达", "夏普"}, {"MP C3004", "bizhub C300i", "MX-C3081RV"}, 18000, 46000, 6},
          {"投影仪", {"爱普生", "明基", "索尼"}, {"CB-X06", "E580", "VPL-EX455"}, 2600, 9800, 5},
          {"碎纸机", {"得力", "科密"}, {"9911", "C-958"}, 399, 1600, 5},
          {"高速扫描仪", {"富士通", "佳能", "爱普生"}, {"fi-7160", "DR-C230", "DS-530II"}, 2800, 8600, 5}}},
        {"家具", 20,
         {{"办公桌", {"震旦", "圣奥", "欧林"}, {"1.4 米单人位", "1.6 米主管桌", "L 型转角桌"}, 680, 3800, 8},
          {"人体工学椅", {"西昊", "永艺", "黑白调"}, {"M57", "XY-9", "P3"}, 499, 2899, 8},
          {"铁皮文件柜", {"得力", "震旦"}, {"五节柜", "对开门柜"}, 560, 1500, 10},
          {"会议桌", {"圣奥", "欧林"}, {"3.6 米", "4.8 米"}, 2800, 9800, 10},
          {"三人沙发", {"震旦", "圣奥"}, {"皮质", "布艺"}, 1800, 6800, 8}}},
        {"车辆", 3,
         {{"公务轿车", {"大众", "丰田", "比亚迪"}, {"帕萨特 330TSI", "凯美瑞 2.0G", "汉 EV"}, 168000, 268000, 8},
          {"商务车", {"别克", "本田"}, {"GL8 陆上公务舱", "奥德赛"}, 238000, 328000, 8},
          {"电动巡逻车", {"绿通", "朗晴"}, {"LT-S2", "LQY042A"}, 16800, 38000, 6}}},
        {"仪器", 8,
         {{"数字示波器", {"普源", "鼎阳", "是德科技"}, {"DS1202Z-E", "SDS1104X-E", "DSOX1204G"}, 2600, 26000, 6},
          {"数字万用表", {"福禄克", "优利德"}, {"17B+", "UT61E+"}, 298, 2600, 5},
          {"电子天平", {"梅特勒", "赛多利斯"}, {"ME204E", "BSA224S"}, 3800, 16800, 8},
          {"温湿度记录仪", {"华图", "艾普瑞"}, {"S500-EX", "TH20R"}, 260, 980, 5}}},
        {"设备", 11,
         {{"立式空调", {"格力", "美的", "海尔"}, {"KFR-72LW", "KFR-51LW", "KFR-72LW/07"}, 4800, 12800, 8},
          {"柴油发电机", {"康明斯", "玉柴"}, {"C110D5", "YC4D90Z"}, 36000, 88000, 10},
          {"商用饮水机", {"碧丽", "沁园"}, {"JO-3Q5", "JN-3X"}, 1800, 5600, 5},
          {"网络摄像机", {"海康威视", "大华"}, {"DS-2CD3T46", "IPC-HFW2433"}, 380, 1800, 5},
          {"门禁一体机", {"中控智慧", "海康威视"}, {"iFace702", "DS-K1T671"}, 980, 3600, 5}}},
    };
    return c;
}

const char* const kDepartments[] = {"行政部", "财务部", "综合部", "后勤组", "信息中心", "工程部", "仓储部"};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙",
                                 "马", "朱", "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳",
                              "杰", "娟", "涛", "明", "超", "秀英", "华", "志强", "建国", "晓东",
                              "海燕", "子涵", "雨婷", "浩然", "思远", "佳怡"};
const char* const kRemarks[] = {"随机附带电源适配器", "原值含安装调试费", "保修期三年", "供应商：华东办公设备有限公司",
                                "已贴资产标签", "配件齐全", "由原综合部移交", "年度集中采购"};
const char* const kConditions[] = {"完好", "外观轻微磨损", "电池续航下降", "屏幕有划痕", "配件缺失充电器",
                                   "功能正常，已清洁"};
const char* const kScrapReasons[] = {"设备老化无法维修", "超过使用年限", "维修费用高于残值", "损坏无修复价值"};
const char* const kTransferReasons[] = {"部门调整", "人员调动", "项目结束回收", "资源统筹调配"};

// Joins a surname and a given name drawn separately. Names may repeat, and nothing ties a person
// to one department or asset.
std::string person(Rng& r) { return std::string(r.pick(kSurnames)) + r.pick(kGiven); }

std::string place(Rng& r) {
    static const char* const kBuildings[] = {"A 座", "B 座", "C 座", "综合楼", "研发楼"};
    // About one place in twelve is a warehouse room; the rest are building, floor and room number.
    if (r.chance(0.08)) return base::format("仓库 %d 号库房", static_cast<int>(r.between(1, 6)));
    return base::format("%s%d 楼 %02d 室", r.pick(kBuildings), static_cast<int>(r.between(1, 12)),
                  static_cast<int>(r.between(1, 30)));
}

// Weighted choice: draws x below the sum of the weights and walks the list, taking off each weight
// passed. With x = 60, 60 - 34 leaves 26, 26 - 24 leaves 2, and 2 is below 20, so the third
// category is chosen.
const Category& pickCategory(Rng& r) {
    int total = 0;
    for (const auto& c : catalog()) total += c.weight;
    std::int64_t x = r.below(total);
    for (const auto& c : catalog()) {
        if (x < c.weight) return c;
        x -= c.weight;
    }
    // x is below the total, so the loop has already returned; this line just gives every path a
    // value.
    return catalog().front();
}

// Uniform between lo and hi, then rounded. A raw 1234.567 becomes 1235 in six cases of ten and
// 1234.57 otherwise. With whole-number bounds, as in the catalog, rounding can't leave the range.
double priceIn(Rng& r, double lo, double hi) {
    double p = lo + r.unit() * (hi - lo);
    // Most prices are whole yuan, some carry fen.
    if (r.chance(0.6)) return std::round(p);
    return std::round(p * 100) / 100;
}

double residualRate(Rng& r) {
    // Percentages. Repeating 5 is the weighting: seven slots of ten give 5, and 0, 3 and 10 get
    // one slot each.
    static const double kRates[] = {5, 5, 5, 5, 5, 5, 5, 0, 3, 10};
    return r.pick(kRates);
}

// The few asset fields later steps need, kept in memory to save queries. An asset's position in
// the list serves as its identifier in the issue and disposal steps.
struct AssetFacts {
    std::string no, dept, category;
    int created = 0;  // day
    bool scrapped = false;
};

// Runs a bound statement and resets it whether or not the run succeeded, so that the same prepared
// statement can be bound again for the next row. The result is taken before the reset and handed
// on.
base::Status run(core::Stmt& st) {
    auto r = st.run();
    st.reset();
    return r;
}

}  // namespace

// The same day as kToday, at 10:00, which is also where the generated log ends.
core::LocalTime fixedLocalNow() { return {2025, 6, 16, 10, 0, 0}; }

// The steps depend on their order: assets must come before whatever refers to them, and
// depreciation reads the rows inserted earlier in the same transaction. The first failing step
// ends the function with its error. The counts in the returned info are of rows written, which for
// issues and disposals can be lower than asked for.
base::Result<FixtureInfo> generateFixture(core::Store& s, const Options& o) {
    auto t0 = std::chrono::steady_clock::now();
    FixtureInfo info;
    Rng r(kSeed);
    auto g = s.Read();
    core::Db& db = s.Database();
    // Loading only: the fixture is thrown away if the program stops half-way.
    TB_TRY(db.exec("PRAGMA synchronous = OFF"));
    // One transaction covers all the inserts; committing row by row would make loading far slower.
    core::Tx tx(db);
    TB_TRY(tx.begun());

    // Accounts: the administrator and four operators, all with the same password.
    {
        // Hashed once and reused, as password hashing is slow by design and the five accounts
        // share the password.
        auto hash = core::hashPassword(kAdminPassword);
        if (!hash) return hash.error();
        auto st = db.prepare(
            "INSERT INTO user (username, password_hash, name, role, status, created_at, last_login) "
            "VALUES (?, ?, ?, ?, '启用', ?, '')");
        if (!st) return st.error();
        // Login name, display name and role code. The log step further down repeats the display
        // names and must be kept in line with them.
        const char* const names[][3] = {{kAdminUser, "管理员甲", "admin"},
                                        {"oper01", "王晓东", "operator"},
                                        {"oper02", "李海燕", "operator"},
                                        {"oper03", "张志强", "operator"},
                                        {"oper04", "陈佳怡", "operator"}};
        for (const auto& n : names) {
            st->bindAll(n[0], *hash, n[1], n[2], "2018-01-02 09:00:00");
            TB_TRY(run(*st));
        }
    }

    // Assets, registered over seven and a half years in working hours, in number order.
    std::vector<AssetFacts> facts;
    // The list is filled in the same order as the table, one entry per inserted asset.
    facts.reserve(static_cast<std::size_t>(o.assets));
    {
        auto st = db.prepare(
            "INSERT INTO asset (asset_no, name, category, model, brand, dept, owner, location, "
            "purchase_date, price, status, life_years, residual_rate, remark, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!st) return st.error();
        const int first = dayOf(2018, 1, 2), last = kToday - 1, span = last - first + 1;
        // Rounded up to at least one, so that a day's assets fit into eight hours from 09:00. With
        // 10000 assets over 2722 days, perDay is 3 + 1 = 4 and stride is 28800 / 4 = 7200 seconds,
        // so slots start at 09:00, 11:00, 13:00 and 15:00.
        const std::int64_t perDay = o.assets / span + 1;
        const int stride = std::max<int>(1, static_cast<int>(8 * 3600 / perDay));
        std::map<int, std::int64_t> seq;  // per year
        int day = -1;
        std::int64_t slot = 0;
        for (std::int64_t i = 0; i < o.assets; ++i) {
            // Spreads the assets evenly: the day never goes back as i grows. The numbering per
            // year and the binary search in registeredBy both need that.
            int d = first + static_cast<int>(i * span / o.assets);
            // Position within the day, starting again at 0 when the day changes.
            slot = d == day ? slot + 1 : 0;
            day = d;
            // The random part stays below one stride, so times within a day rise with the slot and
            // creation times follow the asset numbers.
            int second = 9 * 3600 + static_cast<int>(slot) * stride + static_cast<int>(r.below(stride));
            const Category& c = pickCategory(r);
            const Item& item = r.pick(c.items);
            std::size_t b = static_cast<std::size_t>(r.below(static_cast<std::int64_t>(item.brands.size())));
            std::string brand = item.brands[b];
            // The same index picks the brand's own model; min falls back to the last model if an
            // item lists fewer models than brands.
            std::string model = item.models[std::min(b, item.models.size() - 1)];
            std::string name = brand + item.name;
            if (r.chance(0.15)) name += base::format("（%s）", r.chance(0.5) ? "备用" : "共享");
            int year = yearOf(d);
            // The counter starts at 1 in each year, because a missing map entry begins at 0 and is
            // raised before use.
            std::string no = core::formatAssetNo(year, ++seq[year]);
            std::string dept = r.pick(kDepartments);
            // Bought between 0 and 119 days before registration, so the purchase date never
            // follows the registration date.
            int purchase = std::max(dayOf(2015, 1, 5), d - static_cast<int>(r.below(120)));
            double x = r.unit();
            // Cumulative limits: 70% in use, 14% idle, 6% under repair and the remaining 10%
            // scrapped.
            const char* status = x < 0.70 ? "在用" : x < 0.84 ? "闲置" : x < 0.90 ? "维修" : "报废";
            std::string created = stampText(d, second);
            std::string updated = created;
            bool scrapped = std::string_view(status) == "报废";
            // A scrapped asset always gets a later update drawn, as its status must have changed
            // after registration; 15% of the others get one too. The date is capped at yesterday.
            if (scrapped || r.chance(0.15)) {
                int ud = std::min(kToday - 1, d + static_cast<int>(r.between(1, std::max(1, kToday - d))));
                updated = stampText(ud, static_cast<int>(r.between(9 * 3600, 18 * 3600)));
            }
            std::string remark = r.chance(0.3) ? r.pick(kRemarks) : "";
            st->bindAll(no, name, c.name, model, brand, dept, person(r), place(r), dateText(purchase),
                        priceIn(r, item.minPrice, item.maxPrice), status, item.life, residualRate(r),
                        remark, created, updated);
            TB_TRY(run(*st));
            // Added only once the row is in the table, so facts[i] stands for the i-th inserted
            // asset.
            facts.push_back({no, dept, c.name, d, scrapped});
        }
        info.assets = o.assets;
    }
    // Assets registered by a day: facts are in day order.
    auto registeredBy = [&](int day) {
        // Finds the first asset created after the day; its position is the number created on or
        // before it. Indexes 0 to n - 1 are therefore exactly the assets that existed then, and
        // callers draw below n to avoid using an asset before its registration.
        auto it = std::upper_bound(facts.begin(), facts.end(), day,
                                   [](int d, const AssetFacts& f) { return d < f.created; });
        return static_cast<std::int64_t>(it - facts.begin());
    };

    // Issue records since 2019, numbered per year in date order; the latest eighth still out.
    {
        struct Issue {
            std::int64_t asset;
            int day, second;
        };
        std::vector<Issue> issues;
        const int first = dayOf(2019, 1, 2);
        for (std::int64_t i = 0; i < o.issues; ++i) {
            int d = static_cast<int>(r.between(first, kToday - 1));
            std::int64_t n = registeredBy(d);
            // No asset existed yet on that day, so the record is dropped. This is why the count
            // reported is issues.size() and not the number requested.
            if (n == 0) continue;
            issues.push_back({r.below(n), d, static_cast<int>(r.between(9 * 3600, 18 * 3600))});
        }
        // Sorted before numbering, so that record numbers rise with the creation time. The time of
        // day breaks ties between records of one day.
        std::sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
            return a.day != b.day ? a.day < b.day : a.second < b.second;
        });
        std::vector<char> open(issues.size(), 0);
        std::unordered_set<std::int64_t> out;
        std::size_t wantOpen = issues.size() / 8;
        // Walks from the newest record back, so an asset's open record is its latest one. Scrapped
        // assets are passed over, and the set keeps an asset from being out twice. With 1000
        // records the aim is 125 open; fewer result if suitable assets run out.
        for (std::size_t k = issues.size(); k-- > 0 && out.size() < wantOpen;) {
            const auto& is = issues[k];
            if (facts[is.asset].scrapped || out.count(is.asset)) continue;
            out.insert(is.asset);
            open[k] = 1;
        }
        auto st = db.prepare(
            "INSERT INTO issue_record (issue_no, asset_no, user_name, dept, issue_date, return_date, "
            "condition, status, remark, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!st) return st.error();
        std::map<int, std::int64_t> seq;
        for (std::size_t k = 0; k < issues.size(); ++k) {
            const auto& is = issues[k];
            int year = yearOf(is.day);
            std::string no = base::format("LY-%04d-%04lld", year, static_cast<long long>(++seq[year]));
            std::string ret, condition, status = "领用中";
            // Returned records get a date 1 to 200 days after the issue, but not past yesterday.
            // Open ones keep an empty return date and condition.
            if (!open[k]) {
                ret = dateText(std::min(kToday - 1, is.day + static_cast<int>(r.between(1, 200))));
                condition = r.pick(kConditions);
                status = "已归还";
            }
            std::string remark = r.chance(0.2) ? "项目使用" : "";
            st->bindAll(no, facts[is.asset].no, person(r), r.pick(kDepartments), dateText(is.day), ret,
                        condition, status, remark, stampText(is.day, is.second));
            TB_TRY(run(*st));
        }
        info.issues = static_cast<std::int64_t>(issues.size());
        info.openIssues = static_cast<std::int64_t>(out.size());
    }

    // Disposals: scrapping of scrapped assets (seven in ten) and transfers.
    {
        std::vector<std::int64_t> scrapped, others;
        // Splits the asset indexes by status: scrapping draws from the first pool, transfers from
        // the second, so a transfer never names a scrapped asset.
        for (std::size_t i = 0; i < facts.size(); ++i)
            (facts[i].scrapped ? scrapped : others).push_back(static_cast<std::int64_t>(i));
        struct Disposal {
            std::int64_t asset;
            bool scrap;
            int day;
        };
        std::vector<Disposal> list;
        std::unordered_set<std::int64_t> used;
        for (std::int64_t i = 0; i < o.disposals; ++i) {
            // Falls back to a transfer when no asset is scrapped.
            bool scrap = r.chance(0.7) && !scrapped.empty();
            const auto& pool = scrap ? scrapped : others;
            if (pool.empty()) break;
            std::int64_t a = r.pick(pool);
            // An asset can be scrapped once only, so a repeat is skipped and not drawn again. With
            // 10 scrapped assets there are at most 10 scrap records, however many disposals are
            // requested. Transfers may name the same asset several times.
            if (scrap && !used.insert(a).second) continue;
            list.push_back({a, scrap, static_cast<int>(r.between(facts[a].created, kToday - 1))});
        }
        // Numbers are given out after sorting, so they rise with the disposal date within a year.
        std::sort(list.begin(), list.end(), [](const Disposal& a, const Disposal& b) { return a.day < b.day; });
        auto st = db.prepare(
            "INSERT INTO disposal (disposal_no, asset_no, type, from_dept, to_dept, from_owner, to_owner, "
            "from_location, to_location, reason, approver, disposal_date, status, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '已执行', ?)");
        if (!st) return st.error();
        std::map<int, std::int64_t> seq;
        for (const auto& d : list) {
            const AssetFacts& f = facts[d.asset];
            int year = yearOf(d.day);
            std::string no = base::format("CZ-%04d-%04lld", year, static_cast<long long>(++seq[year]));
            // A transfer ends in the department the asset table holds, so the ledger agrees with
            // it, and the department it came from is drawn at random. Scrapping starts from the
            // asset's own department and leaves the receiving side empty.
            std::string from = d.scrap ? f.dept : std::string(r.pick(kDepartments));
            std::string to = d.scrap ? "" : f.dept;
            std::string fromOwner = person(r), toOwner = d.scrap ? "" : person(r);
            std::string fromPlace = place(r), toPlace = d.scrap ? "" : place(r);
            st->bindAll(no, f.no, d.scrap ? "报废" : "调拨", from, to, fromOwner, toOwner, fromPlace,
                        toPlace, d.scrap ? r.pick(kScrapReasons) : r.pick(kTransferReasons), person(r),
                        dateText(d.day), stampText(d.day, 15 * 3600));
            TB_TRY(run(*st));
        }
        info.disposals = static_cast<std::int64_t>(list.size());
    }

    // Stocktakes since 2021, by department or category (now and then the whole ledger), with
    // one line per asset of the scope registered by the stocktake's date.
    {
        auto head = db.prepare(
            "INSERT INTO stocktake (take_no, name, scope_type, scope_value, take_date, plan_qty, "
            "real_qty, gain_qty, loss_qty, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!head) return head.error();
        auto line = db.prepare(
            "INSERT INTO stocktake_item (take_no, asset_no, book_qty, real_qty, diff_type, diff_note) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        if (!line) return line.error();
        const int first = dayOf(2021, 1, 4), span = kToday - 1 - first;
        std::map<int, std::int64_t> seq;
        for (std::int64_t t = 0; t < o.stocktakes; ++t) {
            // Spaced evenly from 4 January 2021 to yesterday, both included. Dividing by one less
            // than the count puts the last one on the final day; a single stocktake falls on the
            // first day, avoiding a division by zero.
            int d = first + static_cast<int>(o.stocktakes > 1 ? t * span / (o.stocktakes - 1) : 0);
            int year = yearOf(d);
            std::string no = base::format("PD-%04d-%04lld", year, static_cast<long long>(++seq[year]));
            std::string scopeType = "全部资产", scopeValue, title;
            // Every 25th, starting with the first, covers everything. Of the rest, odd t goes by
            // department and even t by category: t = 3 takes department 3, and t = 8 takes
            // category 8 % 6 = 2.
            if (t % 25 != 0) {
                if (t % 2) {
                    scopeType = "按部门";
                    scopeValue = kDepartments[t % std::size(kDepartments)];
                } else {
                    scopeType = "按分类";
                    scopeValue = catalog()[static_cast<std::size_t>(t) % catalog().size()].name;
                }
            }
            // Month to quarter: August gives (8 - 1) / 3 + 1 = 3.
            int quarter = (std::stoi(dateText(d).substr(5, 2)) - 1) / 3 + 1;
            title = base::format("%d年第%d季度%s盘点", year, quarter, scopeValue.empty() ? "全面" : scopeValue.c_str());
            // The last three stay in progress. Their lines are written as matching the books, and
            // their header shows zero for the counted, gain and loss totals.
            bool done = t < o.stocktakes - 3;
            std::int64_t plan = 0, real = 0, gain = 0, loss = 0;
            std::int64_t n = registeredBy(d);
            for (std::int64_t i = 0; i < n; ++i) {
                const AssetFacts& f = facts[i];
                if (scopeType == "按部门" && f.dept != scopeValue) continue;
                if (scopeType == "按分类" && f.category != scopeValue) continue;
                std::int64_t book = 1, count = 1;
                std::string diff = "正常", note;
                double x = r.unit();
                // One line in a hundred is missing. The next range is 0.002 wide, so two in a
                // thousand show a surplus.
                if (done && x < 0.01) {
                    count = 0, diff = "盘亏", note = "未找到实物";
                } else if (done && x < 0.012) {
                    count = 2, diff = "盘盈", note = "发现同型号未入账设备";
                }
                line->bindAll(no, f.no, book, count, diff, note);
                TB_TRY(run(*line));
                // Keeps real = plan + gain - loss. 500 lines with 5 missing and 1 surplus give 500
                // + 1 - 5 = 496.
                plan += book, real += count;
                if (count > book) gain += count - book;
                if (count < book) loss += book - count;
                ++info.stocktakeLines;
            }
            // Written after its lines, because the totals are known only then.
            head->bindAll(no, title, scopeType, scopeValue, dateText(d), plan, done ? real : 0,
                          done ? gain : 0, done ? loss : 0, done ? "已完成" : "进行中",
                          stampText(d, 9 * 3600));
            TB_TRY(run(*head));
        }
        info.stocktakes = o.stocktakes;
    }

    // Depreciation recorded for the three months before the current one.
    {
        auto st = db.prepare(
            "INSERT INTO depreciation (asset_no, period, monthly_amount, accumulated, net_value, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        if (!st) return st.error();
        // Runs on the connection that holds the open transaction, so it sees the assets not yet
        // committed. Price, life and purchase date aren't in the in-memory list.
        auto read = db.prepare("SELECT asset_no, purchase_date, life_years, price, residual_rate FROM asset "
                               "ORDER BY asset_no");
        if (!read) return read.error();
        struct Dep {
            std::string no, purchase;
            int life;
            double price, rate;
        };
        // The rows are read into memory once and reused for each of the three periods.
        std::vector<Dep> all;
        for (;;) {
            auto step = read->step();
            if (!step) return step.error();
            if (!*step) break;
            all.push_back({read->colText(0), read->colText(1), static_cast<int>(read->colInt(2)),
                           read->colDouble(3), read->colDouble(4)});
        }
        for (const char* period : {"2025-03", "2025-04", "2025-05"}) {
            // The comparison below is between texts, so it holds as long as periodEnd gives dates
            // in the same form as purchase_date.
            std::string end = core::periodEnd(period);
            // Recorded on the first day of the following month.
            std::string stamp = base::format("2025-%02d-01 09:00:00", std::stoi(std::string(period).substr(5)) + 1);
            for (const auto& a : all) {
                if (a.purchase > end) continue;
                auto f = core::depreciationCalc(a.life, a.purchase, period, a.price, a.rate);
                // An asset with no months to depreciate gets no row, so the total can be below
                // three rows per asset.
                if (f.months == 0) continue;
                st->bindAll(a.no, period, f.monthly, f.accumulated, f.netValue, stamp);
                TB_TRY(run(*st));
                ++info.depreciationRows;
            }
        }
    }

    // Three months of log rows, oldest first.
    {
        struct Who {
            const char* name;
            const char* role;
        };
        const Who users[] = {{"管理员甲", "管理员"}, {"王晓东", "普通操作员"}, {"李海燕", "普通操作员"},
                             {"张志强", "普通操作员"}, {"陈佳怡", "普通操作员"}};
        const char* const actions[] = {"登录成功", "新增资产", "修改资产", "领用登记", "归还登记",
                                       "导出资产台账", "报废登记", "调拨登记", "退出登录", "保存盘点单"};
        auto st = db.prepare(
            "INSERT INTO oper_log (log_time, user_name, role, action, target, source) "
            "VALUES (?, ?, ?, ?, ?, '本地')");
        if (!st) return st.error();
        // Midnight 89 days before today, in seconds since 1970 and without any time zone shift.
        const std::int64_t first = static_cast<std::int64_t>(kToday - 89) * 86400;
        // 89 full days plus the ten hours of today up to fixedLocalNow(). As i stays below the
        // number of rows, no row reaches that moment.
        const std::int64_t span = 89ll * 86400 + 10 * 3600;
        for (std::int64_t i = 0; i < o.logs; ++i) {
            std::int64_t t = first + i * span / std::max<std::int64_t>(1, o.logs);
            const Who& w = r.pick(users);
            const char* action = r.pick(actions);
            std::string target;
            // Needs at least one asset whenever log rows are requested.
            const AssetFacts& f = facts[static_cast<std::size_t>(r.below(static_cast<std::int64_t>(facts.size())))];
            // Wrapped so that the comparisons below look at the text and not at pointers.
            std::string_view a(action);
            if (a == "登录成功" || a == "退出登录") target = w.name == std::string("管理员甲") ? "admin" : "oper01";
            else if (a == "导出资产台账") target = base::format("%lld 条", static_cast<long long>(r.between(1, o.assets)));
            else target = f.no;
            st->bindAll(stampText(static_cast<int>(t / 86400), static_cast<int>(t % 86400)), w.name, w.role,
                        action, target);
            TB_TRY(run(*st));
        }
        info.logs = o.logs;
    }

    TB_TRY(tx.commit());
    // Put back before the checkpoint, so that the checkpoint syncs its writes to disk.
    TB_TRY(db.exec("PRAGMA synchronous = FULL"));
    // Moves the write-ahead log into the database file and cuts the log to zero length. It has to
    // follow the commit, since a checkpoint can't run inside a write transaction.
    TB_TRY(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"));

    // Every hundredth asset, spread over the ledger, for the labels.
    std::int64_t step = std::max<std::int64_t>(1, o.assets / std::max<std::int64_t>(1, o.labels));
    // The step is rounded down, so the size test is needed too: 1050 assets and 100 labels give
    // step 10 and 105 candidates, cut off at 100. With fewer assets than labels, every asset is
    // taken.
    for (std::int64_t i = 0; i < o.assets && static_cast<std::int64_t>(info.labelAssets.size()) < o.labels; i += step)
        info.labelAssets.push_back(facts[static_cast<std::size_t>(i)].no);
    // Part of one catalog item's name, 激光打印机. That item is one of five in a category with weight
    // 24 of 100, so about 4.8% of the assets contain the word.
    info.keyword = "打印机";
    info.seconds = msSince(t0) / 1000;
    return info;
}

// Draws rows from the same catalog and helpers as the assets, but touches no database. Rows carry
// no asset number, and their status is in use or idle only.
std::vector<ImportRow> importRows(std::int64_t n) {
    Rng r(kSeed + 1);
    std::vector<ImportRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const Category& c = pickCategory(r);
        const Item& item = r.pick(c.items);
        std::size_t b = static_cast<std::size_t>(r.below(static_cast<std::int64_t>(item.brands.size())));
        ImportRow row;
        row.brand = item.brands[b];
        row.model = item.models[std::min(b, item.models.size() - 1)];
        row.name = row.brand + item.name;
        row.category = c.name;
        row.dept = r.pick(kDepartments);
        row.owner = person(r);
        row.location = place(r);
        row.purchaseDate = dateText(static_cast<int>(r.between(dayOf(2023, 1, 3), kToday - 1)));
        row.price = priceIn(r, item.minPrice, item.maxPrice);
        row.status = r.chance(0.9) ? "在用" : "闲置";
        row.lifeYears = item.life;
        row.residualRate = residualRate(r);
        row.remark = r.chance(0.3) ? r.pick(kRemarks) : "";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Writes a title row, a header row and then one row per entry, so rows[i] lands on zero-based
// sheet row i + 2. The column numbers in the loop must match the order of the headers.
base::Status writeImportWorkbook(const std::string& path, const std::vector<ImportRow>& rows) {
    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) return base::Error("cannot create " + path);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "资产导入");
    // Both formats and the sheet belong to the workbook and are released with it, so they must not
    // be used after the close.
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format_index(money, 4);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    worksheet_merge_range(ws, 0, 0, 0, 13, "资产批量导入模板", nullptr);
    const char* const headers[] = {"资产编号(可空)", "资产名称*", "资产分类*", "规格型号", "品牌",
                                   "使用部门*", "责任人*", "存放地点", "采购日期*(YYYY-MM-DD)",
                                   "采购金额*", "资产状态", "折旧年限", "残值率(%)", "备注"};
    // The 14 here, the merged range 0 to 13 and the length of headers have to change together.
    // Column 0, the asset number, gets a header but no values, as it may be left empty.
    for (int c = 0; c < 14; ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), headers[c], nullptr);
    lxw_row_t row = 2;
    for (std::size_t i = 0; i < rows.size(); ++i, ++row) {
        const ImportRow& x = rows[i];
        worksheet_write_string(ws, row, 1, x.name.c_str(), nullptr);
        worksheet_write_string(ws, row, 2, x.category.c_str(), nullptr);
        worksheet_write_string(ws, row, 3, x.model.c_str(), nullptr);
        worksheet_write_string(ws, row, 4, x.brand.c_str(), nullptr);
        worksheet_write_string(ws, row, 5, x.dept.c_str(), nullptr);
        worksheet_write_string(ws, row, 6, x.owner.c_str(), nullptr);
        worksheet_write_string(ws, row, 7, x.location.c_str(), nullptr);
        // Rows 0, 3, 6 and so on hold real dates and the others hold text, so the file contains
        // both kinds of cell.
        if (i % 3 == 0) {
            // A real date cell, as a spreadsheet program stores a typed date.
            lxw_datetime dt{};
            std::sscanf(x.purchaseDate.c_str(), "%d-%d-%d", &dt.year, &dt.month, &dt.day);
            // The cell stores a serial number; without the date format it would show as a plain
            // number.
            worksheet_write_datetime(ws, row, 8, &dt, date);
        } else {
            worksheet_write_string(ws, row, 8, x.purchaseDate.c_str(), nullptr);
        }
        worksheet_write_number(ws, row, 9, x.price, money);
        worksheet_write_string(ws, row, 10, x.status.c_str(), nullptr);
        worksheet_write_number(ws, row, 11, x.lifeYears, nullptr);
        worksheet_write_number(ws, row, 12, x.residualRate, nullptr);
        // An empty remark leaves the cell out altogether.
        if (!x.remark.empty()) worksheet_write_string(ws, row, 13, x.remark.c_str(), nullptr);
    }
    // The file is put together and written here, so an unwritable path shows up at this point. The
    // call also frees the workbook, on failure too, and so no other clean-up follows.
    lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) return base::Error(std::string("cannot write the import workbook: ") + lxw_strerror(e));
    return base::okStatus();
}

}  // namespace bench
