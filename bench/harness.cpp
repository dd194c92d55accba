/*
 * Times workloads against their references and turns the figures into verdicts and a report.
 * timePair yields the medians and runs that Row::take copies into a row; Row::met judges them
 * against the row's limits, and Report prints the row as JSON at once and again in the closing
 * table. A non-empty error marks a row as failed throughout: its figures are left out and it never
 * counts as met. Report keeps the Options by reference, so they must outlive it.
 */
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/text.h"

namespace bench {

// Works on its own copy, so sorting leaves the caller's runs in the order they were measured. An
// even count averages the middle two: 1, 2, 3, 4 gives 2.5.
double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

namespace {

double timed(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return msSince(t0);
}

}  // namespace

Pair timePair(int runs, int warmup, const std::function<void()>& ours,
              const std::function<void()>& ref, const std::function<void()>& after, Repeat repeat) {
    auto cleanup = [&] {
        if (after) after();
    };
    // Each warm-up overwrites these, so the last one sizes the batches. With warmup 0 both stay 0
    // and each side gets a batch of one.
    double warmOurs = 0, warmRef = 0;
    for (int i = 0; i < warmup; ++i) {
        warmOurs = timed(ours);
        cleanup();
        warmRef = timed(ref);
        cleanup();
    }
    // A call shorter than the clock's noise is timed in batches of at least kBatchMs; the
    // figures are per call. Each side has its own batch, so a fast side does not make a slow
    // one repeat itself. Data is put back after each batch.
    constexpr double kBatchMs = 20;
    // A 3 ms call gives ceil(20 / 3) = 7 calls, about 21 ms; 0.01 ms would give 2000 and is cut to
    // 1000. Testing for a positive time keeps zero out of the division.
    auto batchFor = [repeat](double warm) {
        if (repeat == Repeat::afterCleanup) return 1;
        return warm > 0 && warm < kBatchMs ? static_cast<int>(std::min(1000.0, std::ceil(kBatchMs / warm))) : 1;
    };
    auto timedBatch = [&](const std::function<void()>& fn, int batch) {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < batch; ++k) fn();
        // The clock is read before the cleanup, which keeps the cost of putting data back out of
        // the figure.
        double ms = msSince(t0) / batch;
        cleanup();
        return ms;
    };
    Pair p;
    p.batch = batchFor(warmOurs);
    p.refBatch = batchFor(warmRef);
    // Alternating the sides spreads a slow drift of the machine over both.
    for (int i = 0; i < runs; ++i) {
        p.ours.runs.push_back(timedBatch(ours, p.batch));
        p.ref.runs.push_back(timedBatch(ref, p.refBatch));
    }
    p.ours.median = medianOf(p.ours.runs);
    p.ref.median = medianOf(p.ref.runs);
    return p;
}

Timing timeOne(int runs, int warmup, const std::function<void()>& fn,
               const std::function<void()>& after) {
    for (int i = 0; i < warmup; ++i) {
        fn();
        if (after) after();
    }
    Timing t;
    for (int i = 0; i < runs; ++i) {
        t.runs.push_back(timed(fn));
        if (after) after();
    }
    t.median = medianOf(t.runs);
    return t;
}

// An error outranks info, so a failed information row is not met either. The limits are inclusive:
// a ratio equal to the target passes.
bool Row::met() const {
    if (!error.empty()) return false;
    if (info) return true;
    if (ratio() > targetRatio) return false;
    if (ceilingMs && oursMs > *ceilingMs) return false;
    return extraMet;
}

std::string Row::target() const {
    if (info) return "(information)";
    std::string t = base::format("≤ %g×", targetRatio);
    if (ceilingMs) t += base::format(", ≤ %g ms", *ceilingMs);
    if (!targetText.empty()) t += ", " + targetText;
    return t;
}

namespace {

core::Json roundMs(double v) { return std::round(v * 1000) / 1000; }

core::Json runsJson(const std::vector<double>& v) {
    core::Json a = core::Json::array();
    for (double d : v) a.push_back(roundMs(d));
    return a;
}

std::string fixed(double v, int decimals) { return base::format("%.*f", decimals, v); }

// Fewer decimals as the figure grows: 250.4 gives "250", 3.14159 gives "3.14", 0.01234 gives
// "0.012".
std::string msText(double v) { return v >= 100 ? fixed(v, 0) : v >= 1 ? fixed(v, 2) : fixed(v, 3); }

}  // namespace

void Report::add(Row r) {
    core::Json j = core::Json::object();
    j["id"] = r.id;
    j["workload"] = r.workload;
    j["reference"] = r.reference;
    j["assets"] = opt_.assets;
    if (!r.error.empty()) {
        j["error"] = r.error;
    } else {
        j["ours_ms"] = roundMs(r.oursMs);
        j["ref_ms"] = roundMs(r.refMs);
        // For comparing fixture sizes: linear growth keeps this figure flat.
        j["ours_ms_per_1k_assets"] = roundMs(r.oursMs * 1000 / static_cast<double>(opt_.assets));
        j["ratio"] = std::round(r.ratio() * 1000) / 1000;
        if (!r.info) j["target_ratio"] = r.targetRatio;
        if (r.ceilingMs) j["ceiling_ms"] = *r.ceilingMs;
        if (!r.info) j["met"] = r.met();
        j["runs"] = opt_.runs;
        j["warmup"] = opt_.warmup;
        j["batch"] = r.batch;
        j["ref_batch"] = r.refBatch;
        j["ours_runs_ms"] = runsJson(r.oursRuns);
        j["ref_runs_ms"] = runsJson(r.refRuns);
    }
    // Merged last, so an extra figure named like a standard one replaces it.
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it) j[it.key()] = it.value();
    // With the replace handler, invalid UTF-8 in a text is written as substitute characters; the
    // default handler would throw.
    std::string line = j.dump(-1, ' ', false, core::Json::error_handler_t::replace);
    std::cout << line << std::endl;
    if (!opt_.jsonOut.empty()) {
        std::ofstream f(opt_.jsonOut, std::ios::app);
        f << line << "\n";
    }
    rows_.push_back(std::move(r));
}

// `why` must not be empty: with an empty error the row would count as measured, with zero figures.
void Report::fail(const std::string& id, const std::string& workload, const std::string& why) {
    Row r;
    r.id = id;
    r.workload = workload;
    r.error = why;
    add(std::move(r));
}

bool Report::anyError() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return !r.error.empty(); });
}

void Report::printTable(const std::string& command) const {
    std::ostringstream o;
    o << "\n`" << command << "` — " << opt_.assets << " assets, median of " << opt_.runs
      << " runs after " << opt_.warmup << " warm-up\n\n";
    o << "| workload | ours (ms) | reference (ms) | ratio | target | met |\n";
    o << "|---|---:|---:|---:|---|---|\n";
    int met = 0, total = 0;
    for (const auto& r : rows_) {
        ++total;
        if (!r.error.empty()) {
            o << "| " << r.workload << " | — | — | — | — | failed: " << r.error << " |\n";
            continue;
        }
        std::string extra;
        if (r.extra.contains("summary")) extra = " (" + r.extra["summary"].get<std::string>() + ")";
        bool m = r.met();
        // Information rows leave the total, while failed rows stay in it as not met: 10 rows with
        // 2 for information and 1 failed give at most 7 of 8.
        if (r.info) --total;
        else met += m;
        o << "| " << r.workload << extra << " | " << msText(r.oursMs) << " | " << msText(r.refMs)
          << " | " << fixed(r.ratio(), 2) << "× | " << r.target() << " | "
          << (r.info ? "—" : m ? "yes" : "**no**") << " |\n";
    }
    o << "\n" << met << " of " << total << " targets met";
    o << (opt_.tiny ? " (a tiny fixture for the smoke run: these timings judge nothing).\n" : ".\n");
    std::cout << o.str() << std::flush;
}

Memory memoryNow() {
    Memory m;
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        long long v = 0;
        // A blank in the format matches any run of tabs and spaces. Both fields stay 0 when the
        // file cannot be opened.
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &v) == 1) m.rssKb = v;
        if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &v) == 1) m.hwmKb = v;
    }
    return m;
}

}  // namespace bench
