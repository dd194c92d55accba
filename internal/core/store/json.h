// JSON for records: keys equal the field names; in input a missing key or null leaves the
// zero value; integral doubles are written without a decimal point.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

namespace detail {

// Adds key: value to an object that does not hold the key yet, without looking for it
// (a record's keys are distinct, which TB_RECORD_JSON checks when the record is declared).
template <class J>
void appendField(J& j, const char* key, J&& value) {
    auto& obj = *j.template get_ptr<typename J::object_t*>();
    if constexpr (requires { obj.emplace_back(key, std::move(value)); })
        obj.emplace_back(key, std::move(value));
    else
        obj.emplace(key, std::move(value));
}

template <class J>
void reserveFields(J& j, std::size_t n) {
    auto& obj = *j.template get_ptr<typename J::object_t*>();
    if constexpr (requires { obj.reserve(n); }) obj.reserve(n);
}

template <std::size_t N>
constexpr bool distinctNames(const std::string_view (&names)[N]) {
    for (std::size_t a = 0; a < N; ++a)
        for (std::size_t b = a + 1; b < N; ++b)
            if (names[a] == names[b]) return false;
    return true;
}

}  // namespace detail

template <class J, class T>
void writeField(J& j, const char* key, const T& v) {
    detail::appendField(j, key, J(v));
}

// An absent optional is written as null.
template <class J, class T>
void writeField(J& j, const char* key, const std::optional<T>& v) {
    if (v) detail::appendField(j, key, J(*v));
    else detail::appendField(j, key, J(nullptr));
}

template <class J>
void writeField(J& j, const char* key, const double& v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15)
        detail::appendField(j, key, J(static_cast<std::int64_t>(v)));
    else
        detail::appendField(j, key, J(v));
}

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Records declared with TB_RECORD_JSON (found by argument-dependent lookup).
template <class J, class T, class = void>
struct HasRecordKinds : std::false_type {};
template <class J, class T>
struct HasRecordKinds<J, T, std::void_t<decltype(tb_json_keeps_kind(std::declval<const J&>(), std::declval<const T&>()))>>
    : std::true_type {};

// A record declared with TB_RECORD_JSON.
template <class J, class T>
struct IsRecord : HasRecordKinds<J, T> {};

}  // namespace detail

// The same as writeField for a field of a record being written for the last time: texts
// and lists of records are moved into the JSON rather than copied.
template <class J, class T>
void moveField(J& j, const char* key, T& v);

// J(v), moving what moveField moves; for a result that is not used afterwards.
template <class J, class T>
J jsonMoving(T&& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_lvalue_reference_v<T>) {
        return J(v);
    } else if constexpr (detail::IsVector<U>::value) {
        if constexpr (detail::IsRecord<J, typename U::value_type>::value) {
            J out = J::array();
            auto& arr = *out.template get_ptr<typename J::array_t*>();
            arr.reserve(v.size());
            for (auto& e : v) arr.push_back(J(std::move(e)));
            return out;
        } else {
            return J(std::as_const(v));
        }
    } else if constexpr (detail::IsRecord<J, U>::value) {
        return J(std::move(v));
    } else {
        return J(std::as_const(v));
    }
}

template <class J, class T>
void moveField(J& j, const char* key, T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        detail::appendField(j, key, J(std::move(v)));
    } else if constexpr (detail::IsVector<T>::value) {
        if constexpr (detail::IsRecord<J, typename T::value_type>::value)
            detail::appendField(j, key, jsonMoving<J>(std::move(v)));
        else
            writeField(j, key, std::as_const(v));
    } else if constexpr (detail::IsRecord<J, T>::value) {
        detail::appendField(j, key, J(std::move(v)));
    } else {
        writeField(j, key, std::as_const(v));
    }
}

// true when every value of `sent` has the kind of the same place in `written` (a value
// decoded from `sent` and written back); places missing on either side and nulls are not
// compared, and an integer place must hold exactly the number sent.
template <class J>
bool sameKindJson(const J& sent, const J& written) {
    if (sent.is_null() || written.is_null()) return true;
    if (sent.is_object()) {
        if (!written.is_object()) return false;
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            auto d = written.find(it.key());
            if (d != written.end() && !sameKindJson(it.value(), *d)) return false;
        }
        return true;
    }
    if (sent.is_array()) {
        if (!written.is_array()) return false;
        for (std::size_t k = 0; k < sent.size() && k < written.size(); ++k)
            if (!sameKindJson(sent[k], written[k])) return false;
        return true;
    }
    if (sent.is_number()) {
        if (!written.is_number()) return false;
        if (!written.is_number_float()) return sent.template get<double>() == written.template get<double>();
        return true;
    }
    return sent.type() == written.type();
}

// The same answer as sameKindJson(sent, J(decoded)), where `decoded` was decoded from `sent`,
// without writing it back: checked against the C++ type of each place instead.
template <class J, class T>
bool keepsKind(const J& sent, const T& decoded) {
    if (sent.is_null()) return true;
    if constexpr (std::is_same_v<T, bool>) {
        return sent.is_boolean();
    } else if constexpr (std::is_integral_v<T>) {
        return sent.is_number() && sent.template get<double>() == static_cast<double>(decoded);
    } else if constexpr (std::is_floating_point_v<T>) {
        return sent.is_number();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return sent.is_string();
    } else if constexpr (std::is_same_v<T, J>) {
        return true;  // taken as sent
    } else if constexpr (detail::IsOptional<T>::value) {
        return !decoded || keepsKind(sent, *decoded);
    } else if constexpr (detail::IsVector<T>::value) {
        if (!sent.is_array()) return false;
        auto s = sent.begin();
        for (auto d = decoded.begin(); d != decoded.end() && s != sent.end(); ++d, ++s)
            if (!keepsKind<J, typename T::value_type>(*s, *d)) return false;
        return true;
    } else if constexpr (detail::HasRecordKinds<J, T>::value) {
        return tb_json_keeps_kind(sent, decoded);
    } else if constexpr (std::is_constructible_v<J, const T&>) {
        return sameKindJson(sent, J(decoded));
    } else {
        return true;
    }
}

template <class J, class T>
bool fieldKeepsKind(const J& j, const char* key, const T& v) {
    auto it = j.find(key);
    return it == j.end() || keepsKind(*it, v);
}

// Bounds on a JSON text from outside: containers nested at most `depth` deep, at most
// `values` values in all (an object's keys count as values).
struct JsonLimits {
    std::size_t depth = 0;
    std::size_t values = 0;
};

namespace detail {

// Builds a value from the parser's events as nlohmann's own builder does, within limits,
// and appends an ordered object's keys without comparing each with those before it (which
// made n keys cost n² comparisons). A key given twice keeps its first place and its last
// value, as there.
template <class J>
class BoundedJsonBuilder {
public:
    BoundedJsonBuilder(J& root, JsonLimits limits) : root_(root), limits_(limits) {}

    bool null() { return put(J(nullptr)); }
    bool boolean(bool v) { return put(J(v)); }
    bool number_integer(typename J::number_integer_t v) { return put(J(v)); }
    bool number_unsigned(typename J::number_unsigned_t v) { return put(J(v)); }
    bool number_float(typename J::number_float_t v, const typename J::string_t&) { return put(J(v)); }
    bool string(typename J::string_t& v) { return put(J(std::move(v))); }
    bool binary(typename J::binary_t& v) { return put(J::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(J::value_t::object); }
    bool start_array(std::size_t) { return open(J::value_t::array); }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool key(typename J::string_t& k) {
        if (!count()) return false;
        auto& obj = *open_.back()->template get_ptr<typename J::object_t*>();
        if constexpr (kOrdered) {
            obj.emplace_back(std::move(k), J());
            slot_ = &obj.back().second;
        } else {
            slot_ = &obj[std::move(k)];
        }
        return true;
    }
    bool end_object() {
        auto& obj = *open_.back()->template get_ptr<typename J::object_t*>();
        if constexpr (kOrdered) keepLastOfRepeated(obj);
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Objects that keep their keys in order (a vector of pairs) rather than a map.
    static constexpr bool kOrdered = requires(typename J::object_t& o) { o.emplace_back(std::string(), J()); };

    bool count() { return ++values_ <= limits_.values; }

    J* place(J&& v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        if (open_.back()->is_array()) {
            auto& arr = *open_.back()->template get_ptr<typename J::array_t*>();
            arr.push_back(std::move(v));
            return &arr.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool put(J&& v) {
        if (!count()) return false;
        place(std::move(v));
        return true;
    }
    bool open(typename J::value_t kind) {
        if (!count() || open_.size() >= limits_.depth) return false;
        open_.push_back(place(J(kind)));
        return true;
    }

    template <class Obj>
    static void keepLastOfRepeated(Obj& obj) {
        bool repeated = false;
        if (obj.size() <= 16) {
            for (auto a = obj.begin(); a != obj.end() && !repeated; ++a)
                for (auto b = a + 1; b != obj.end() && !repeated; ++b) repeated = a->first == b->first;
        } else {
            std::unordered_set<std::string_view> seen;
            seen.reserve(obj.size());
            for (const auto& e : obj)
                if (!seen.insert(e.first).second) {
                    repeated = true;
                    break;
                }
        }
        if (!repeated) return;
        Obj kept;
        std::unordered_map<std::string_view, std::size_t> at;
        for (auto& e : obj) {
            auto [it, fresh] = at.try_emplace(e.first, kept.size());
            if (fresh) kept.emplace_back(e.first, std::move(e.second));
            else (kept.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(e.second);
        }
        obj.swap(kept);
    }

    J& root_;
    JsonLimits limits_;
    std::vector<J*> open_;
    J* slot_ = nullptr;
    std::size_t values_ = 0;
};

}  // namespace detail

// The value of a JSON text from outside, or a discarded value when the text is not JSON or
// goes beyond `limits`; the time taken grows with the text's length alone.
template <class J = Json>
J parseJson(std::string_view text, JsonLimits limits) {
    J out;
    detail::BoundedJsonBuilder<J> builder(out, limits);
    if (!J::sax_parse(text.data(), text.data() + text.size(), &builder)) return J(J::value_t::discarded);
    return out;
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
#define TB_JSON_MOVE_FIELD(f) ::core::moveField(tb_json_j, #f, tb_json_v.f);
#define TB_JSON_FIELD_NAME(f) #f,
#define TB_JSON_READ_FIELD(f) ::core::readField(tb_json_j, #f, tb_json_v.f);
#define TB_JSON_KIND_FIELD(f) \
    if (!::core::fieldKeepsKind(tb_json_j, #f, tb_json_v.f)) return false;

// Defines to_json/from_json for a record whose field names are its JSON keys.
#define TB_RECORD_JSON(Type, ...)                                                          \
    template <class BasicJsonType,                                                         \
              nlohmann::detail::enable_if_t<                                               \
                  nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>         \
    void to_json(BasicJsonType& tb_json_j, const Type& tb_json_v) {                        \
        constexpr std::string_view tb_json_names[] = {                                     \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_FIELD_NAME, __VA_ARGS__))};   \
        static_assert(::core::detail::distinctNames(tb_json_names), "a field is listed twice"); \
        tb_json_j = BasicJsonType::object();                                               \
        ::core::detail::reserveFields(tb_json_j, ::std::size(tb_json_names));              \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_WRITE_FIELD, __VA_ARGS__))        \
    }                                                                                      \
    /* A record written for the last time gives up its texts and lists of records. */    \
    template <class BasicJsonType,                                                         \
              nlohmann::detail::enable_if_t<                                               \
                  nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>         \
    void to_json(BasicJsonType& tb_json_j, Type&& tb_json_v) {                             \
        constexpr std::string_view tb_json_names[] = {                                     \
            NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_FIELD_NAME, __VA_ARGS__))};   \
        tb_json_j = BasicJsonType::object();                                               \
        ::core::detail::reserveFields(tb_json_j, ::std::size(tb_json_names));              \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_MOVE_FIELD, __VA_ARGS__))         \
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
    }                                                                                      \
    /* Whether the values sent for the fields have the fields' kinds (core::keepsKind). */ \
    template <class BasicJsonType,                                                         \
              nlohmann::detail::enable_if_t<                                               \
                  nlohmann::detail::is_basic_json<BasicJsonType>::value, int> = 0>         \
    bool tb_json_keeps_kind(const BasicJsonType& tb_json_j, const Type& tb_json_v) {       \
        if (!tb_json_j.is_object()) return tb_json_j.is_null();                            \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(TB_JSON_KIND_FIELD, __VA_ARGS__))         \
        return true;                                                                       \
    }
