// The shape every bound operation shares: its guards, one call of the store, and for a change
// the log entry written with the user the guards saw. Arguments are read before these run,
// so a malformed argument is refused before any guard.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "app/app.h"
#include "app/registry.h"

namespace app {

// The action and target of a change's log entry.
struct LogEntry {
    std::string action, target;
};

// Whether a change answers null or its result.
enum class Answer { Null, Result };

// The guards of `kind`, then call(const Guarded&); its result (null for a Status) is the answer.
template <class Call>
base::Result<core::Json> guarded(App& app, Guard kind, Call&& call) {
    TB_ASSIGN_OR_RETURN(Guarded g, app.guard(kind));
    return toJson(call(std::as_const(g)));
}

// A change: the guards of `kind`, then call(const Guarded&); its error is the answer. On
// success the entry log(result) names (log() for a Status) is written with the guard's user.
template <class Call, class Log>
base::Result<core::Json> logged(App& app, Guard kind, Call&& call, Log&& log,
                                Answer answer = Answer::Null) {
    TB_ASSIGN_OR_RETURN(Guarded g, app.guard(kind));
    auto r = call(std::as_const(g));
    if (!r) return r.error();
    if constexpr (std::is_same_v<decltype(r), base::Status>) {
        LogEntry e = log();
        app.logAs(g.user, e.action, e.target);
        return core::Json(nullptr);
    } else {
        LogEntry e = log(std::as_const(*r));
        app.logAs(g.user, e.action, e.target);
        if (answer == Answer::Null) return core::Json(nullptr);
        return core::jsonMoving<core::Json>(std::move(*r));
    }
}

}  // namespace app
