// PRAGMA integrity_check of a database file, shared out over a few connections: one runs
// quick_check over the whole file (every b-tree, the free list, every page accounted for,
// NOT NULL and CHECK constraints) and the others run integrity_check of one table each,
// which adds what quick_check leaves out (UNIQUE constraints, index content against the
// table's rows). Together they check what integrity_check checks, in the time of the
// largest table.
#pragma once

#include <string>

#include "base/error.h"

namespace core {

// True when every part answers "ok". A part that cannot run answers its error.
base::Result<bool> integrityOk(const std::string& uri);

}  // namespace core
