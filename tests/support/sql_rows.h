// Reading and writing a store's tables directly, for test set-up and for asserting stored rows.
#pragma once

#include <string>
#include <vector>

#include "core/store/store.h"

namespace tbtest {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query, each column as text (NULL as "NULL"). Fails the test on an SQL error.
Rows queryRows(core::Store& s, const std::string& sql);
// The first column of the first row (empty when there is none).
std::string queryText(core::Store& s, const std::string& sql);
// Runs statements without rows (several, separated by ";"). Fails the test on an SQL error.
void execSql(core::Store& s, const std::string& sql);

}  // namespace tbtest
