#include "core/backup/integrity_check.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "core/store/db.h"

namespace core {
namespace {

// One statement and what it costs, roughly: rows times the indexes each row is looked up in.
struct Part {
    std::string sql;
    std::int64_t cost = 0;
};

std::string quotedText(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

base::Result<std::vector<Part>> partsOf(Db& db) {
    std::vector<Part> parts;
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT tbl_name, COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                            "GROUP BY tbl_name"));
    std::vector<std::pair<std::string, std::int64_t>> tables;
    TB_TRY(st.eachRow([&](const Stmt& r) { tables.emplace_back(r.colText(0), r.colInt(1)); }));
    for (const auto& [t, indexes] : tables) {
        std::string quoted = "\"";
        for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        // The row count only orders the work; a table that cannot be counted is checked first.
        auto n = db.queryInt("SELECT COUNT(*) FROM " + quoted);
        parts.push_back({"PRAGMA integrity_check(" + quotedText(t) + ")", n ? *n * (indexes + 1) : INT64_MAX});
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.cost > b.cost; });
    // Roughly the cost of reading every page once.
    parts.insert(parts.begin() + (parts.empty() ? 0 : 1), Part{"PRAGMA quick_check", 0});
    return parts;
}

// The check reads the file's pages many times over, for every index entry it looks up:
// mapped, they are read in place instead of copied out of the page cache each time.
constexpr const char* kMapped = "PRAGMA mmap_size = 1073741824";

base::Result<bool> runPart(Db& db, const std::string& sql) {
    TB_TRY(db.exec(kMapped));
    TB_ASSIGN_OR_RETURN(auto st, db.prepare(sql));
    auto row = st.step();
    return row && *row && st.colText(0) == "ok";
}

}  // namespace

base::Result<bool> integrityOk(const std::string& uri) {
    TB_ASSIGN_OR_RETURN(auto db, Db::open(uri));
    TB_ASSIGN_OR_RETURN(std::vector<Part> parts, partsOf(*db));
    std::vector<std::optional<base::Result<bool>>> out(parts.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&](Db* mine) {
        std::unique_ptr<Db> own;
        if (!mine) {
            auto opened = Db::open(uri);
            if (!opened) {
                for (std::size_t i; (i = next++) < parts.size();) out[i] = opened.error();
                return;
            }
            own = std::move(*opened);
            mine = own.get();
        }
        for (std::size_t i; (i = next++) < parts.size();) out[i] = runPart(*mine, parts[i].sql);
        if (own) (void)own->close();
    };
    unsigned hw = platform::usableCores();
    auto n = static_cast<unsigned>(std::min<std::size_t>({parts.size(), 4, hw}));
    {
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < n; ++t) threads.emplace_back(worker, nullptr);
        worker(db.get());
        for (auto& t : threads) t.join();
    }
    TB_TRY(db->close());
    for (auto& r : out) {
        if (!*r) return r->error();
        if (!r->value()) return false;
    }
    return true;
}

}  // namespace core
