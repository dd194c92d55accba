// Small helpers over files for the reliability suites: whole-file read and write, and queries
// against a database file with SQLite directly.
#pragma once

#include <string>
#include <vector>

namespace tbtest {

using TextRows = std::vector<std::vector<std::string>>;

std::string readWhole(const std::string& path);
void writeWhole(const std::string& path, const std::string& bytes);
// Every row of a query against a database file opened read-only, each column as text (NULL as
// "NULL"). Adds a test failure when the file cannot be opened or the query fails.
TextRows fileRows(const std::string& db, const std::string& sql);

}  // namespace tbtest
