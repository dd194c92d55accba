// The numbering shared by the movement documents (issue, disposal and stocktake numbers).
#pragma once

#include <string>

#include "base/error.h"

namespace core {

class Store;

// code + "-" + current local year + "-" + one more than the largest sequence stored in
// table.column under that prefix, at least four digits. table and column are fixed names of
// the schema, never user input. A caller that inserts the number reads it inside its
// Store::Write(), so no other process can take the same number in between; the column's
// unique key refuses a duplicate all the same.
base::Result<std::string> nextDocumentNo(Store& s, const char* table, const char* column,
                                         const char* code);

// The number after `no` (one nextDocumentNo gave) in its sequence: what nextDocumentNo gives
// once `no` is stored and the largest of its year.
std::string followingDocumentNo(const std::string& no);

}  // namespace core
