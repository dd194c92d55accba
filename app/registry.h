// Operation name → handler. Both shells call only this. Every call is answered with
// {ok: true, result} or {ok: false, error}, the error's kind beside it when it has one
// ({ok: false, error: "已取消操作", kind: "cancelled"}); nothing escapes as an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace app {

class App;

// Thrown by Args on an argument of the wrong type; answered as kArgMessage.
struct ArgError {};
extern const char* const kArgMessage;

// The positional JSON arguments of one call. A missing argument or null is the zero value.
class Args {
public:
    explicit Args(const core::Json& a) : a_(a) {}
    std::string str(std::size_t i) const;
    std::int64_t i64(std::size_t i) const;
    double num(std::size_t i) const;
    bool boolean(std::size_t i) const;
    std::vector<std::string> strList(std::size_t i) const;
    // A record (or any decodable value). Besides what decoding itself refuses, a value whose
    // kind differs from the field's (a switch given as a number, a fraction for an integer)
    // is refused, where the JSON library would quietly convert it. The check reads the sent
    // JSON against the fields' C++ types (core::keepsKind); it answers as core::sameKindJson
    // would on the decoded record written back, without writing it.
    // A missing record is the zero record, as if sent as {}: not T{}, whose default member
    // values (a label template's defaults) would pass for a record the caller never sent.
    template <class T>
    T rec(std::size_t i) const {
        const core::Json* v = at(i);
        if (!v) {
            if constexpr (core::detail::IsRecord<core::Json, T>::value) return core::Json::object().get<T>();
            else return T{};
        }
        try {
            T out = v->get<T>();
            if (!core::keepsKind(*v, out)) throw ArgError{};
            return out;
        } catch (const nlohmann::json::exception&) {
            throw ArgError{};
        }
    }

private:
    const core::Json* at(std::size_t i) const;
    const core::Json& a_;
};

using Handler = std::function<base::Result<core::Json>(const Args&)>;

class Registry {
public:
    void add(const std::string& name, Handler h);
    // Answers {ok, result} or {ok, error[, kind]}; never throws.
    core::Json call(const std::string& name, const core::Json& args) const;
    std::vector<std::string> names() const;
    bool has(const std::string& name) const { return handlers_.count(name) != 0; }

private:
    std::map<std::string, Handler> handlers_;
};

// Makes an answer safe to send as it stands: integral numbers become integers (written
// without a decimal point) and malformed UTF-8 in texts becomes U+FFFD.
void normaliseAnswer(core::Json& j);

// The JSON of an operation's result; nothing → null.
template <class T>
base::Result<core::Json> toJson(const base::Result<T>& r) {
    if (!r.ok()) return r.error();
    return core::Json(r.value());
}
// A result used only for its answer: its texts and records are moved, not copied.
template <class T>
base::Result<core::Json> toJson(base::Result<T>&& r) {
    if (!r.ok()) return r.error();
    return core::jsonMoving<core::Json>(std::move(r.value()));
}
inline base::Result<core::Json> toJson(const base::Status& r) {
    if (!r.ok()) return r.error();
    return core::Json(nullptr);
}

// Registers every bound operation of the program.
void registerAll(Registry& r, App& app);

// One per domain, each in its ops_*.cpp.
void registerSessionOps(Registry& r, App& app);
void registerAccountOps(Registry& r, App& app);
void registerLogOps(Registry& r, App& app);
void registerDictOps(Registry& r, App& app);
void registerLabelTemplateOps(Registry& r, App& app);
void registerAssetOps(Registry& r, App& app);
void registerLabelOps(Registry& r, App& app);
void registerImportOps(Registry& r, App& app);
void registerImportPreviewOps(Registry& r, App& app);
void registerMovementOps(Registry& r, App& app);
void registerFinanceOps(Registry& r, App& app);
void registerExportOps(Registry& r, App& app);
void registerHistoryOps(Registry& r, App& app);
void registerAttachmentOps(Registry& r, App& app);
void registerMaintenanceOps(Registry& r, App& app);
void registerPurchaseOps(Registry& r, App& app);
void registerBackupOps(Registry& r, App& app);
void registerPrintOps(Registry& r, App& app);

}  // namespace app
