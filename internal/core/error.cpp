/*
 * Joins a phrase to the cause's text and keeps the cause.
 */
#include "core/error.h"

namespace core {

Error wrap(const std::string& phrase, const Error& cause) {
    Error e(phrase + "：" + cause.text());
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
}

}  // namespace core
