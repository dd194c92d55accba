/*
 * Wraps an error in a phrase, copying the cause to outlive the caller's.
 */
#include "base/error.h"

namespace base {

Error wrap(const std::string& phrase, const Error& cause) {
    Error e(phrase + "：" + cause.text());
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
}

}  // namespace base
