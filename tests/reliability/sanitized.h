// The tests' name for whether this build runs under a sanitizer (base/sanitized.h).
#pragma once

#include "base/sanitized.h"

namespace tbtest {

inline constexpr bool kSanitized = base::kSanitized;

}  // namespace tbtest
