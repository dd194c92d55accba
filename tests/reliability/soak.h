// A mixed load of bound calls from many threads (issues, returns, asset edits, stocktake
// saves, lists and exports), run through any transport, and the checks of what it left.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/store/json.h"

namespace tbtest {

// Sends one bound call and gives the whole answer ({ok, result} or {ok, error}); null when no
// answer came. Called from many threads at once.
using Caller = std::function<core::Json(const std::string& name, const core::Json& args)>;
// Every row of a query against the database, each column as text.
using Query = std::function<std::vector<std::vector<std::string>>(const std::string& sql)>;

struct SoakPlan {
    int threads = 32;
    int calls = 1000;  // in all, spread over the threads
    int assets = 24;
};

struct SoakOutcome {
    int answered = 0;
    std::vector<std::string> problems;  // unanswered calls and unexpected errors
    // Successful changes and exports by the log action each must have written.
    std::vector<std::pair<std::string, int>> changes;
    std::vector<std::string> exportedPaths;  // what the successful exports answered
};

// Creates the assets and one stocktake through `call` (logged in as an administrator).
// Gives the asset numbers and the stocktake number in the last element.
std::vector<std::string> prepareSoak(const Caller& call, const SoakPlan& plan);

// Runs the load. The exports' save dialogs must be answered by the transport.
SoakOutcome runSoak(const Caller& call, const SoakPlan& plan, const std::vector<std::string>& prepared);

// Checks the stored state against the outcome: one log row per change (counted from the rows
// present before, `logBefore`, as action → count), at most one open issue per asset, every
// asset's issued flag equal to its issue records (as the ledger answers it), integrity ok.
// Adds test failures.
void checkSoak(const Caller& call, const Query& query, const SoakOutcome& out,
               const std::vector<std::pair<std::string, int>>& logBefore);

// action → count of every oper_log row.
std::vector<std::pair<std::string, int>> logCounts(const Query& query);

}  // namespace tbtest
