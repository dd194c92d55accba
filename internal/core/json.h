// JSON for records: keys equal the field names; in input a missing key or null leaves the
// zero value; integral doubles are written without a decimal point.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace core {

// Objects keep their keys in insertion order, so records come out in field order.
using Json = nlohmann::ordered_json;

template <class J, class T>
void readField(const J& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        out = T{};
        return;
    }
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        // Converting a double the integer cannot hold is undefined; such a value reads as 0,
        // which the bridge's kind check then refuses as not the number sent.
        if (it->is_number_float()) {
            double d = it->template get<double>();
            constexpr double lo = std::is_signed_v<T> ? static_cast<double>(std::numeric_limits<T>::min()) : -1.0;
            constexpr double hi = std::is_signed_v<T> ? -static_cast<double>(std::numeric_limits<T>::min())
                                                      : 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2) + 1);
            bool fits = std::is_signed_v<T> ? (d >= lo && d < hi) : (d > lo && d < hi);
            if (!fits) {
                out = T{};
                return;
            }
        }
    }
    it->get_to(out);
}

template <class J, class T>
void readField(const J& j, const char* key, std::optional<T>& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        out.reset();
        return;
    }
    out = it->template get<T>();
}

template <class J, class T>
void writeField(J& j, const char* key, const T& v) {
    j[key] = v;
}

// An absent optional is written as null.
template <class J, class T>
void writeField(J& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
    else j[key] = nullptr;
}

template <class J>
void writeField(J& j, const char* key, const double& v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15)
        j[key] = static_cast<std::int64_t>(v);
    else
        j[key] = v;
}

// JSON text of a value, or empty text when it cannot be encoded.
template <class T>
std::string mustJSON(const T& v) {
    try {
        return Json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

}  // namespace core

#define TB_JSON_WRITE_FIELD(f) ::core::writeField(tb_json_j, #f, tb_json_v.f);
#define TB_JSON_READ_FIELD(f) ::core::readField(tb_json_j, #f, tb_json_v.f);

// Defines to_json/from_json for a record whose field names are its JSON keys.
#define TB_RECORD_JSON(Type, ...)                                                          \
    template <class BasicJsonType,                                                         \
              nlohmann::detail::enable_if_t<                                               \
                  nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>         \
    void to_json(BasicJsonType& tb_json_j, const Type& tb_json_v) {                        \
        tb_json_j = BasicJsonType::object();                                               \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_WRITE_FIELD, __VA_ARGS__))        \
    }                                                                                      \
    template <class BasicJsonType,                                                         \
              nlohmann::detail::enable_if_t<                                               \
                  nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>         \
    void from_json(const BasicJsonType& tb_json_j, Type& tb_json_v) {                      \
        if (!tb_json_j.is_object()) {                                                      \
            if (tb_json_j.is_null()) { tb_json_v = Type{}; return; }                       \
            throw nlohmann::detail::type_error::create(302, "record expected", &tb_json_j); \
        }                                                                                  \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_READ_FIELD, __VA_ARGS__))         \
    }
