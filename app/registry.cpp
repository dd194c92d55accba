/*
 * Turns a named operation and its JSON arguments into one JSON answer. Registry::call looks the
 * name up and wraps the argument array in Args, which the handler reads by position; a value of
 * the wrong type leaves as ArgError. The handler's result is normalised in place and moved into
 * the answer, while failures and exceptions become error texts in valid UTF-8. Args keeps a
 * reference to the array, so it is usable only as long as the call's arguments live.
 */
#include "app/registry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>

#include "base/errno_text.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace app {

const char* const kArgMessage = "参数格式不正确";

// Gives null for a missing index, a JSON null or arguments that are not an array, which the
// readers turn into their zero value; otherwise the pointer points into the caller's JSON.
const core::Json* Args::at(std::size_t i) const {
    if (!a_.is_array() || i >= a_.size() || a_[i].is_null()) return nullptr;
    return &a_[i];
}

std::string Args::str(std::size_t i) const {
    const core::Json* v = at(i);
    if (!v) return {};
    if (!v->is_string()) throw ArgError{};
    return v->get<std::string>();
}

std::int64_t Args::i64(std::size_t i) const {
    const core::Json* v = at(i);
    if (!v) return 0;
    // The library counts unsigned values as integers too, so they are tested first:
    // 9223372036854775808 is refused here instead of wrapping to a negative number.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) throw ArgError{};
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Only whole numbers inside the 64-bit range; converting any other double is undefined.
        if (d >= -9.2233720368547758e18 && d < 9.2233720368547758e18 && d == std::trunc(d))
            return static_cast<std::int64_t>(d);
    }
    throw ArgError{};
}

namespace {

// Valid UTF-8 stays as it is; every byte that does not start a well-formed sequence is
// replaced by U+FFFD.
bool validUtf8(const std::string& s) { return base::utf8::valid(s); }

std::string repairUtf8(const std::string& s) { return base::utf8::repair(s); }

std::string answerText(const std::string& s) { return validUtf8(s) ? s : repairUtf8(s); }

}  // namespace

// Walks the containers directly: answers of large lists hold millions of values, and most
// of them need no change.
void normaliseAnswer(core::Json& j) {
    switch (j.type()) {
    case core::Json::value_t::object:
        for (auto& kv : *j.get_ptr<core::Json::object_t*>()) normaliseAnswer(kv.second);
        break;
    case core::Json::value_t::array:
        for (auto& e : *j.get_ptr<core::Json::array_t*>()) normaliseAnswer(e);
        break;
    case core::Json::value_t::number_float: {
        double d = *j.get_ptr<const core::Json::number_float_t*>();
        // Below 2^53 in magnitude a double holds whole numbers exactly, so 1200.0 becomes 1200,
        // while 0.5, infinities and NaN stay as they are.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.007199254740992e15)
            j = static_cast<std::int64_t>(d);
        break;
    }
    case core::Json::value_t::string: {
        const auto& s = *j.get_ptr<const core::Json::string_t*>();
        if (!validUtf8(s)) j = repairUtf8(s);
        break;
    }
    default:
        break;
    }
}

double Args::num(std::size_t i) const {
    const core::Json* v = at(i);
    if (!v) return 0;
    // Integers pass as well and are converted to double.
    if (!v->is_number()) throw ArgError{};
    return v->get<double>();
}

bool Args::boolean(std::size_t i) const {
    const core::Json* v = at(i);
    if (!v) return false;
    if (!v->is_boolean()) throw ArgError{};
    return v->get<bool>();
}

std::vector<std::string> Args::strList(std::size_t i) const {
    const core::Json* v = at(i);
    if (!v) return {};
    if (!v->is_array()) throw ArgError{};
    std::vector<std::string> out;
    for (const auto& e : *v) {
        // A null inside the list is refused, unlike a null argument, which gives an empty list.
        if (!e.is_string()) throw ArgError{};
        out.push_back(e.get<std::string>());
    }
    return out;
}

// A name added twice keeps the later handler.
void Registry::add(const std::string& name, Handler h) { handlers_[name] = std::move(h); }

std::vector<std::string> Registry::names() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : handlers_) out.push_back(k);
    return out;
}

core::Json Registry::call(const std::string& name, const core::Json& args) const {
    auto fail = [](const std::string& text, const std::string& kind = "") {
        core::Json j = core::Json::object();
        j["ok"] = false;
        j["error"] = answerText(text);
        if (!kind.empty()) j["kind"] = kind;
        return j;
    };
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return fail("未知的操作：" + name);
    if (!args.is_array() && !args.is_null()) return fail(kArgMessage);
    // Static because Args refers to it: null arguments are read as an empty list, and each
    // argument then counts as missing.
    static const core::Json empty = core::Json::array();
    try {
        auto r = it->second(Args(args.is_null() ? empty : args));
        if (!r.ok()) return fail(r.error().text(), r.error().kind());
        core::Json j = core::Json::object();
        normaliseAnswer(r.value());
        j["ok"] = true;
        j["result"] = std::move(r.value());
        return j;
    } catch (const ArgError&) {
        // ArgError has no base class, so the std::exception clause below would not catch it.
        return fail(kArgMessage);
    } catch (const std::filesystem::filesystem_error& e) {
        // Caught ahead of std::exception, its base, to build the text from the path and the error
        // code.
        return fail("操作执行失败：" + base::pathError(platform::utf8(e.path1()), e.code().value()).text());
    } catch (const std::exception& e) {
        return fail(std::string("操作执行失败：") + e.what());
    } catch (...) {
        return fail("操作执行失败");
    }
}

void registerAll(Registry& r, App& app) {
    registerSessionOps(r, app);
    registerAccountOps(r, app);
    registerLogOps(r, app);
    registerDictOps(r, app);
    registerLabelTemplateOps(r, app);
    registerAssetOps(r, app);
    registerLabelOps(r, app);
    registerImportOps(r, app);
    registerImportPreviewOps(r, app);
    registerMovementOps(r, app);
    registerFinanceOps(r, app);
    registerExportOps(r, app);
    registerHistoryOps(r, app);
    registerAttachmentOps(r, app);
    registerMaintenanceOps(r, app);
    registerPurchaseOps(r, app);
    registerBackupOps(r, app);
    registerPrintOps(r, app);
}

}  // namespace app
