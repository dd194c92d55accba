// Errors as values: one sentence the page shows, optionally the lower-layer cause.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}

    // The full text shown to the user: for a wrapped error "phrase：cause".
    const std::string& text() const { return text_; }
    // The error this one wraps, or null.
    const Error* cause() const { return cause_.get(); }
    // A word the answer carries beside the text, for a page that must tell this error from
    // the others by what it is rather than by its wording ("cancelled"); empty for most, and
    // for a wrapped error.
    const std::string& kind() const { return kind_; }
    Error& setKind(std::string kind) {
        kind_ = std::move(kind);
        return *this;
    }

    friend Error wrap(const std::string& phrase, const Error& cause);

private:
    std::string text_;
    std::string kind_;
    std::shared_ptr<const Error> cause_;
};

// "phrase" + "：" + cause's text, keeping the cause.
Error wrap(const std::string& phrase, const Error& cause);

// A value or an error. Result<void> carries only the error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error err) : v_(std::move(err)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : err_(std::move(err)) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *err_; }

private:
    std::optional<Error> err_;
};

using Status = Result<void>;

inline Status okStatus() { return {}; }

}  // namespace base

// Returns the error of a Result-valued expression from the enclosing function.
#define TB_TRY(expr)                                   \
    do {                                               \
        auto&& tb_try_r_ = (expr);                     \
        if (!tb_try_r_.ok()) return tb_try_r_.error(); \
    } while (0)

#define TB_CONCAT_INNER_(a, b) a##b
#define TB_CONCAT_(a, b) TB_CONCAT_INNER_(a, b)
#define TB_ASSIGN_IMPL_(tmp, lhs, expr)         \
    auto tmp = (expr);                          \
    if (!tmp.ok()) return tmp.error();            \
    lhs = std::move(tmp.value())
// Declares or assigns lhs from a Result-valued expression, or returns its error from the
// enclosing function: TB_ASSIGN_OR_RETURN(auto st, db.prepare(sql));
#define TB_ASSIGN_OR_RETURN(lhs, expr) TB_ASSIGN_IMPL_(TB_CONCAT_(tb_assign_r_, __LINE__), lhs, expr)
