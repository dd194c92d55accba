/*
 * Turns the call times and memory samples of a long run into figures and a list of failures.
 * judgeGrowth() cuts the planned calls into ten equal stretches by their position, so calls must
 * be in the order they were made. It compares medians, which a few slow calls or odd samples
 * hardly move: memory from the second tenth to the last, time from the first to the last. The
 * caller may append calls and judge again when onlyDrift is set; text() prints the outcome.
 */
#include "growth.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace tbtest {
namespace {

// Sorts its own copy, so the caller's order is kept; {4, 1, 3, 2} gives 2.5, and no values give 0.
double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each kind's times in [from, to) of the run.
std::map<std::string, std::vector<double>> timesIn(const std::vector<CallTime>& calls, std::size_t from, std::size_t to) {
    std::map<std::string, std::vector<double>> out;
    for (std::size_t i = from; i < std::min(to, calls.size()); ++i) out[calls[i].kind].push_back(calls[i].ms);
    return out;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

}  // namespace

GrowthReport judgeGrowth(const std::vector<CallTime>& calls, int planned, const std::vector<MemorySample>& memory,
                         const std::vector<std::string>& processes, const GrowthLimits& limits) {
    GrowthReport r;
    r.calls = static_cast<int>(calls.size());
    r.processes = processes;
    const std::size_t tenth = static_cast<std::size_t>(planned) / 10;
    // Fewer than 10 planned calls would make a tenth of 0, and a short run has no full last tenth,
    // so neither is judged further.
    if (tenth == 0 || calls.size() < static_cast<std::size_t>(planned)) {
        r.failures.push_back("the run made " + std::to_string(calls.size()) + " of " + std::to_string(planned) + " calls");
        return r;
    }

    // Memory: the second tenth's median against the last tenth's.
    for (std::size_t p = 0; p < processes.size(); ++p) {
        std::vector<double> early, late;
        double peak = 0;
        for (const auto& m : memory) {
            // Drops readings that failed, which residentKb() gives as -1.
            if (p >= m.rssKb.size() || m.rssKb[p] < 0) continue;
            const double mb = static_cast<double>(m.rssKb[p]) / 1024;
            const auto at = static_cast<std::size_t>(m.call);
            // With 20000 planned, early takes the samples at 2000 to 3999 and late those at 18000
            // to 20000. Samples beyond the plan can raise only the peak.
            if (at >= tenth && at < 2 * tenth) early.push_back(mb);
            if (at > tenth) peak = std::max(peak, mb);
            if (at >= static_cast<std::size_t>(planned) - tenth && at <= static_cast<std::size_t>(planned)) late.push_back(mb);
        }
        if (early.empty() || late.empty()) {
            r.failures.push_back("no memory samples of " + processes[p] + " in the second or the last tenth");
            // Zeros hold this process's place, so that the figures of those after it stay at their
            // own index.
            r.rssStartMb.push_back(0), r.rssGrowthMb.push_back(0), r.rssPeakMb.push_back(0);
            continue;
        }
        const double start = medianOf(early), growth = medianOf(late) - start;
        r.rssStartMb.push_back(start);
        r.rssGrowthMb.push_back(growth);
        r.rssPeakMb.push_back(peak - start);
        if (growth > limits.rssMb)
            r.failures.push_back("resident memory of " + processes[p] + " grew by " + fixed(growth, 1) + " MB (limit " +
                                 fixed(limits.rssMb, 0) + " MB) from " + fixed(start, 1) + " MB");
    }

    // Time: each kind's median in the first tenth (after the cache warm-up) and in the last.
    auto first = timesIn(calls, static_cast<std::size_t>(limits.skipCalls), tenth);
    auto last = timesIn(calls, static_cast<std::size_t>(planned) - tenth, static_cast<std::size_t>(planned));
    std::vector<std::map<std::string, std::vector<double>>> extra;
    // Only whole further tenths count: with 20000 planned, 24000 calls give two and 23000 give
    // one.
    for (std::size_t from = static_cast<std::size_t>(planned); from + tenth <= calls.size(); from += tenth)
        extra.push_back(timesIn(calls, from, from + tenth));
    std::vector<std::map<std::string, std::vector<double>>> byTenth;
    // These include the skipped warm-up calls, so the first figure can differ from firstMs.
    for (std::size_t t = 0; t < 10; ++t) byTenth.push_back(timesIn(calls, t * tenth, (t + 1) * tenth));
    int drifted = 0;
    for (const auto& [kind, times] : first) {
        KindDrift d;
        d.kind = kind;
        d.firstCount = static_cast<int>(times.size());
        d.firstMs = medianOf(times);
        // A kind missing from the last tenth gets an empty list here, and its count of 0 then
        // meets the minimum check below.
        const auto& late = last[kind];
        d.lastCount = static_cast<int>(late.size());
        d.lastMs = medianOf(late);
        for (auto& t : byTenth) d.tenthsMs.push_back(medianOf(t[kind]));
        // A further tenth can only lower the late median: 1.30 ms in the last tenth and 1.05 in a
        // further one leave 1.05.
        for (auto& e : extra)
            if (static_cast<int>(e[kind].size()) >= limits.minPerTenth) d.lastMs = std::min(d.lastMs, medianOf(e[kind]));
        if (d.firstCount < limits.minPerTenth || d.lastCount < limits.minPerTenth) {
            r.failures.push_back(kind + ": too few calls to compare (" + std::to_string(d.firstCount) + " and " +
                                 std::to_string(d.lastCount) + ", at least " + std::to_string(limits.minPerTenth) +
                                 " a tenth)");
        } else if (d.lastMs > d.firstMs * (1 + limits.rise) && d.lastMs - d.firstMs > limits.floorMs) {
            // Both limits must be passed. At the defaults, 0.100 to 0.130 ms is 30 % but only
            // 0.030 ms, so it is let through; 1.000 to 1.300 ms counts as risen.
            d.risen = true;
            ++drifted;
            r.failures.push_back(kind + ": median " + fixed(d.firstMs, 3) + " ms in the first tenth, " +
                                 fixed(d.lastMs, 3) + " ms in the last (+" +
                                 fixed(100 * (d.lastMs / d.firstMs - 1), 0) + " %, limit " +
                                 fixed(100 * limits.rise, 0) + " %)");
        }
        r.kinds.push_back(d);
    }
    // A failure of another sort (memory, too few calls) makes this false, as does a run without
    // failures.
    r.onlyDrift = drifted > 0 && drifted == static_cast<int>(r.failures.size());
    return r;
}

std::string GrowthReport::text() const {
    std::ostringstream s;
    s << calls << " calls\n";
    for (std::size_t p = 0; p < processes.size(); ++p)
        s << "  " << processes[p] << ": resident " << fixed(rssStartMb[p], 1) << " MB after the warm-up, growth "
          << fixed(rssGrowthMb[p], 1) << " MB (last tenth's median), peak +" << fixed(rssPeakMb[p], 1) << " MB\n";
    s << "  kind                 calls/tenth   first ms    last ms   drift\n";
    for (const auto& k : kinds) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-20s %5d %5d %10.3f %10.3f %+6.1f %%%s\n", k.kind.c_str(), k.firstCount,
                      k.lastCount, k.firstMs, k.lastMs, k.firstMs > 0 ? 100 * (k.lastMs / k.firstMs - 1) : 0.0,
                      k.risen ? "  RISEN" : "");
        s << line;
        if (k.risen) {
            s << "    by tenth:";
            for (double m : k.tenthsMs) s << " " << fixed(m, 3);
            s << "\n";
        }
    }
    for (const auto& f : failures) s << "  FAIL: " << f << "\n";
    return s.str();
}

long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The number starts after the label's six characters; strtol skips the blanks and stops before
    // the unit. A process that has gone gives -1.
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int envCount(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    // The whole text must be a number above 0: "500" is taken, while "20k", "0" and "-5" give the
    // fallback.
    return end && *end == '\0' && n > 0 ? static_cast<int>(n) : fallback;
}

}  // namespace tbtest
