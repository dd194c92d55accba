/*
 * Gives the benchmarks their access to the registry and to SQLite, and turns a refused call in
 * Bench::ok and SQL errors into Mismatch. The raw helpers are meant for the store's own
 * connection: vacuumInto takes the store's lock itself, whereas RawStmt and rawExec leave locking
 * to the caller.
 */
#include "context.h"

#include <filesystem>

#include "core/backup/backup.h"

namespace bench {

std::string dumpAnswer(const core::Json& j) {
    return j.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

std::string Bench::answerText(const std::string& name, const core::Json& args) {
    return dumpAnswer(reg.call(name, args));
}

core::Json Bench::ok(const std::string& name, const core::Json& args) {
    core::Json r = reg.call(name, args);
    if (!r.value("ok", false))
        throw Mismatch{name + " failed: " + r.value("error", std::string("(no error text)"))};
    return r.contains("result") ? r["result"] : core::Json();
}

RawStmt::RawStmt(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves st_ null, so throwing here leaves no statement to finalise.
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
        throw Mismatch{std::string("SQL error: ") + sqlite3_errmsg(db) + " in " + sql};
}

RawStmt::~RawStmt() { sqlite3_finalize(st_); }

bool RawStmt::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Mismatch{std::string("SQL error: ") + sqlite3_errmsg(db_)};
}

void rawExec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string m = msg ? msg : "?";
        sqlite3_free(msg);
        throw Mismatch{"SQL error: " + m + " in " + sql};
    }
}

// The target must not already hold a database: SQLite refuses to overwrite it, and step throws.
void vacuumInto(Bench& b, const std::string& path) {
    auto g = b.store().Read();
    RawStmt st(b.raw(), "VACUUM INTO ?");
    st.text(1, path);
    st.step();
}

double finishAutoBackups(Bench& b) {
    auto t0 = std::chrono::steady_clock::now();
    // Waiting comes first, so that no pending archive is written after the folder is emptied.
    core::WaitForBackups(b.store());
    double waited = msSince(t0);
    auto set = core::GetBackupSettings(b.store());
    if (!set) throw Mismatch{set.error().text()};
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(set->dir, ec))
        if (e.path().extension() == ".zip") std::filesystem::remove(e.path(), ec);
    return waited;
}

}  // namespace bench
