// The application object: the shell context, the store, the login session, the guards and
// the log hook. Bound operations live in ops_*.cpp and are reached through the Registry.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/system/accounts.h"
#include "base/error.h"
#include "core/store/store.h"

namespace app {

struct FileFilter {
    std::string displayName;  // "Excel 工作簿 (*.xlsx)"
    std::string pattern;      // "*.xlsx"; several separated by ";"
};

// File dialogs of the shell. Each gives a path, empty when the user cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual base::Result<std::string> saveFile(const std::string& defaultName,
                                               const std::string& title,
                                               const std::vector<FileFilter>& filters) = 0;
    virtual base::Result<std::string> openFile(const std::string& title,
                                               const std::vector<FileFilter>& filters) = 0;
};

// What the shell hands to the start-up hook.
struct ShellContext {
    std::shared_ptr<Dialogs> dialogs;               // null: no file dialogs available
    std::function<void(const std::string&)> logError;  // the shell's error log
};

// A shared pointer that threads replace and read whole: a reader gets the old value or the
// new one, never a mixture. (A plain mutex rather than std::atomic<std::shared_ptr>, whose
// lock bit the thread sanitizer cannot follow.)
template <class T>
class SharedSlot {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard<std::mutex> g(mu_);
        return p_;
    }
    void store(std::shared_ptr<T> p) {
        {
            std::lock_guard<std::mutex> g(mu_);
            p_.swap(p);
        }
        // The old value, if this was its last owner, goes outside the lock.
    }

private:
    mutable std::mutex mu_;
    std::shared_ptr<T> p_;
};

// A login: the account as the login read it, and the login's own random key, never answered,
// to which what the session makes for itself (an import preview) is bound. Another login,
// even of the same account, has another key.
struct Session : core::SessionUser {
    std::string key;
};
using SessionPtr = std::shared_ptr<const Session>;
using StorePtr = std::shared_ptr<core::Store>;

extern const char* const kLoginMessage;
extern const char* const kAdminMessage;
extern const char* const kStoreMessage;
extern const char* const kDisabledMessage;

// What a guard hands the operation: the session snapshot (null for store-only guards) and
// the store.
struct Guarded {
    SessionPtr user;
    StorePtr store;
};

// The guards of a bound operation, each including those before it in the fixed order
// login → administrator → store. LoginOnly is the login guard without the store guard; its
// store may be null.
enum class Guard { Store, Login, Admin, LoginOnly };

class App {
public:
    // Keeps the context, opens the store and purges old log rows; a failed open goes to
    // the shell's log and leaves the App without a store.
    void startup(std::shared_ptr<ShellContext> ctx);
    // Closes the database if a store exists.
    void shutdown();

    // Runs the guards of `kind`. The login and administrator guards read the account as
    // stored now (the session is a snapshot from the login): a disabled or removed account
    // fails with kDisabledMessage and its session ends; a demoted one fails the
    // administrator guard. Without a store the snapshot's role decides.
    base::Result<Guarded> guard(Guard kind);

    SessionPtr session() const { return session_.load(); }
    StorePtr store() const { return store_.load(); }
    std::shared_ptr<ShellContext> context() const { return ctx_.load(); }

    // Writes a log entry with the given session snapshot (the one the operation's guard
    // used): its display name and role text, or "未登录" and no role without one.
    void logAs(const SessionPtr& user, const std::string& action, const std::string& target) const;

    // Replaces the session under mu (Login/Logout only).
    void setSession(SessionPtr s);

    // The waits between failed logins of one name.
    core::LoginThrottle& loginThrottle() { return throttle_; }

    // For tests and the shells: install an already opened store.
    void setStore(StorePtr s) { store_.store(std::move(s)); }

private:
    // Clears the session if it is still `expected`.
    void endSession(const SessionPtr& expected);

    SharedSlot<ShellContext> ctx_;
    SharedSlot<core::Store> store_;
    SharedSlot<const Session> session_;
    std::mutex mu_;  // held while Login, Logout or a guard replaces the session
    core::LoginThrottle throttle_;
};

}  // namespace app
