// Judging a long run of calls for growth: the time of each call kind in the first and the last
// tenth of the run, and a process's resident memory after the warm-up (the first tenth).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tbtest {

struct CallTime {
    std::string kind;
    double ms = 0;
};

// Resident memory after `call` calls, in kB; one entry per process watched.
struct MemorySample {
    int call = 0;
    std::vector<long> rssKb;
};

struct GrowthLimits {
    double rssMb = 20;       // growth of the last tenth's median over the second tenth's
    double rise = 0.20;      // of a kind's median time, last tenth against the first
    double floorMs = 0.05;   // a rise smaller than this is the clock's and the scheduler's noise
    int minPerTenth = 20;    // calls of a kind in each tenth compared
    int skipCalls = 100;     // the first calls warm the caches and are not compared
};

struct KindDrift {
    std::string kind;
    int firstCount = 0, lastCount = 0;
    double firstMs = 0, lastMs = 0;
    std::vector<double> tenthsMs;  // the median of every tenth, for the report
    bool risen = false;
};

struct GrowthReport {
    int calls = 0;
    std::vector<std::string> processes;
    std::vector<double> rssStartMb, rssGrowthMb, rssPeakMb;  // per process
    std::vector<KindDrift> kinds;
    std::vector<std::string> failures;  // empty when every limit held
    bool onlyDrift = false;             // every failure is a kind's time (worth measuring again)
    // A table of every figure, for the test's output.
    std::string text() const;
};

// `planned` calls make the ten tenths; calls beyond them are further tenths measured when
// the last one seemed slow: a kind's late median is the lowest of the last tenth's and theirs,
// so one busy moment of the machine is not taken for growth that lasts.
GrowthReport judgeGrowth(const std::vector<CallTime>& calls, int planned, const std::vector<MemorySample>& memory,
                         const std::vector<std::string>& processes, const GrowthLimits& limits = {});

// VmRSS of a process in kB, -1 when it cannot be read.
long residentKb(pid_t pid);

// A count from the environment (`name`), or `fallback` when it is unset or not a number.
int envCount(const char* name, int fallback);

}  // namespace tbtest
