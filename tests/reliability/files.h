// Queries against a database file with SQLite directly, for the reliability suites (whole-file
// reads and writes are in support/temp_dir.h).
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tbtest {

using TextRows = std::vector<std::vector<std::string>>;

// Every row of a query against a database file opened read-only, each column as text (NULL as
// "NULL"). Adds a test failure when the file cannot be opened or the query fails.
TextRows fileRows(const std::string& db, const std::string& sql);

}  // namespace tbtest
