// The timing harness: each workload runs interleaved with its reference (ours, reference,
// ours, …) after a warm-up of each, and the medians are compared. Results come out as one
// JSON line per workload and a summary table at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/json.h"

namespace bench {

struct Options {
    std::int64_t assets = 100000;
    std::int64_t issues = 20000;
    std::int64_t disposals = 2000;
    std::int64_t stocktakes = 50;
    std::int64_t logs = 300000;
    std::int64_t importRows = 5000;
    std::int64_t labels = 1000;
    int runs = 5;
    int warmup = 1;
    bool python = true;     // the openpyxl comparison
    bool stress = false;    // the 1 000 000-asset fixture
    bool tiny = false;      // the smoke run: timings judge nothing
    std::string only;       // run only workloads whose id contains this
    std::string keepDir;    // keep the data folder here instead of a temporary one
    std::string jsonOut;    // also append the JSON lines to this file
    std::string exe;        // this program, for the memory probes in a child process
    std::vector<std::string> extraSql;  // run after loading, e.g. to try an index
};

// The medians and every run, in milliseconds.
struct Timing {
    std::vector<double> runs;
    double median = 0;
};

double medianOf(std::vector<double> v);

// Runs `ours` and `ref` alternately: `warmup` times each untimed, then `runs` times each
// timed (a call shorter than 20 ms in batches of at least that long, each side its own,
// timed per call). `after` (untimed) runs after every warm-up call and every timed batch of
// either side, to put the data back. A call that cannot run again before `after` has put the
// data back (it would be refused the second time) passes Repeat::afterCleanup: one call a run.
enum class Repeat { inBatches, afterCleanup };
struct Pair {
    Timing ours, ref;
    int batch = 1, refBatch = 1;  // calls per timed run
};
Pair timePair(int runs, int warmup, const std::function<void()>& ours,
              const std::function<void()>& ref, const std::function<void()>& after = {},
              Repeat repeat = Repeat::inBatches);
Timing timeOne(int runs, int warmup, const std::function<void()>& fn,
               const std::function<void()>& after = {});

double msSince(std::chrono::steady_clock::time_point t0);

// One line of the report. ratio = ours ÷ reference; met when the ratio is at most
// targetRatio, ours at most ceilingMs (when given) and every extra limit holds.
struct Row {
    std::string id;         // "list.first.plain"
    std::string workload;   // what was timed on our side
    std::string reference;  // what it was compared with
    double oursMs = 0, refMs = 0;
    double targetRatio = 0;
    bool info = false;  // shown for information, with no target of its own
    std::optional<double> ceilingMs;
    std::string targetText;  // extra limits in words ("peak ≤ 100 MB")
    bool extraMet = true;
    core::Json extra = core::Json::object();  // more figures for the JSON line
    std::vector<double> oursRuns, refRuns;  // per call
    int batch = 1, refBatch = 1;            // calls per timed run
    std::string error;  // a failed workload: no figures

    // The figures of a timed pair.
    void take(const Pair& p) {
        oursMs = p.ours.median, refMs = p.ref.median;
        oursRuns = p.ours.runs, refRuns = p.ref.runs;
        batch = p.batch, refBatch = p.refBatch;
    }

    double ratio() const { return refMs > 0 ? oursMs / refMs : 0; }
    bool met() const;
    std::string target() const;
};

class Report {
public:
    explicit Report(const Options& o) : opt_(o) {}
    // Prints the JSON line at once and keeps the row for the table.
    void add(Row r);
    void fail(const std::string& id, const std::string& workload, const std::string& why);
    // The summary table (Markdown) with the command line that produced it.
    void printTable(const std::string& command) const;
    bool anyError() const;

private:
    const Options& opt_;
    std::vector<Row> rows_;
};

// Resident set and its high-water mark of this process, in KiB (from /proc/self/status).
struct Memory {
    std::int64_t rssKb = 0, hwmKb = 0;
};
Memory memoryNow();

// A workload's check failed: the figures would compare different work.
struct Mismatch {
    std::string what;
};

}  // namespace bench
