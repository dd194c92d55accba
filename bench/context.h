// What every workload shares: the options, the report, the App with its registry over the
// fixture's store, file dialogs that answer with prepared paths, and the raw connection the
// references use (the store's own, under its lock, so both sides see the same page cache).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "core/store/json.h"
#include "fixture.h"
#include "harness.h"

namespace bench {

// Save dialogs answer savePath, open dialogs openPath.
class BenchDialogs : public app::Dialogs {
public:
    base::Result<std::string> saveFile(const std::string&, const std::string&,
                                       const std::vector<app::FileFilter>&) override {
        std::lock_guard<std::mutex> g(mu);
        return savePath;
    }
    base::Result<std::string> openFile(const std::string&, const std::vector<app::FileFilter>&) override {
        std::lock_guard<std::mutex> g(mu);
        return openPath;
    }
    std::mutex mu;
    std::string savePath, openPath;
};

struct Bench {
    Options opt;
    Report* report = nullptr;
    std::string dataDir;  // the store's data directory
    std::string workDir;  // exports, the import workbook, scratch files
    FixtureInfo info;
    app::App app;
    app::Registry reg;
    std::shared_ptr<BenchDialogs> dialogs = std::make_shared<BenchDialogs>();

    core::Store& store() { return *app.store(); }
    sqlite3* raw() { return store().Database().handle(); }

    // The registry's answer as the shells send it.
    std::string answerText(const std::string& name, const core::Json& args);
    // The registry's answer, which must be {ok: true}; throws Mismatch otherwise.
    core::Json ok(const std::string& name, const core::Json& args);
    bool wanted(const std::string& id) const { return opt.only.empty() || id.find(opt.only) != std::string::npos; }
};

// The one text form of answers (the shells' own).
std::string dumpAnswer(const core::Json& j);

// A raw statement for the references; throws Mismatch on an SQL error.
class RawStmt {
public:
    RawStmt(sqlite3* db, const char* sql);
    ~RawStmt();
    RawStmt(const RawStmt&) = delete;
    RawStmt& operator=(const RawStmt&) = delete;
    sqlite3_stmt* get() const { return st_; }
    operator sqlite3_stmt*() const { return st_; }
    bool step();  // true: a row
    void reset() { sqlite3_reset(st_); }
    void text(int i, const std::string& v) { sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

void rawExec(sqlite3* db, const char* sql);

// VACUUM INTO `path` on the store's connection, under its lock: the plain snapshot.
void vacuumInto(Bench& b, const std::string& path);

// Waits until the automatic backups the calls left to finish are written, then removes every
// archive of the automatic-backup folder (the data folder has no room for one per run).
// Gives the milliseconds waited.
double finishAutoBackups(Bench& b);

// The workloads, each adding its rows to the report.
void benchLogin(Bench& b);
void benchListAssets(Bench& b);
void benchDashboard(Bench& b);
void benchDepreciation(Bench& b);
void benchLabels(Bench& b);
void benchIssueReturn(Bench& b);
void benchIssueBatch(Bench& b);
void benchStocktake(Bench& b);
void benchExport(Bench& b);
void benchImport(Bench& b);
void benchImportPreview(Bench& b);
void benchImportConfirm(Bench& b);
void benchOpenpyxl(Bench& b);
void benchBrowserMode(Bench& b);
void benchAssetHistory(Bench& b);
void benchMaintenance(Bench& b);
void benchBackup(Bench& b);

// The child-process side of the export memory probe: exports once and prints
// {"baseline_kb", "peak_kb"} as one JSON line. `which` is "ours" or "ref".
int exportMemoryChild(const std::string& dataDir, const std::string& outPath, const std::string& which);

}  // namespace bench
