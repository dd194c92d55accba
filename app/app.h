// The application object: the shell context, the store, the login session, the guards and
// the log hook. Bound operations live in ops_*.cpp and are reached through the Registry.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/accounts.h"
#include "base/error.h"
#include "core/store.h"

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

using SessionPtr = std::shared_ptr<const core::SessionUser>;
using StorePtr = std::shared_ptr<core::Store>;

extern const char* const kLoginMessage;
extern const char* const kAdminMessage;
extern const char* const kStoreMessage;

// What a guard hands the operation: the session snapshot (null for store-only guards) and
// the store.
struct Guarded {
    SessionPtr user;
    StorePtr store;
};

class App {
public:
    // Keeps the context, opens the store and purges old log rows; a failed open goes to
    // the shell's log and leaves the App without a store.
    void startup(std::shared_ptr<ShellContext> ctx);
    // Closes the database if a store exists.
    void shutdown();

    // Guards, in the fixed order login → administrator → store.
    base::Result<Guarded> guardStore() const;
    base::Result<Guarded> guardLogin() const;
    base::Result<Guarded> guardAdmin() const;
    // Login guard only (no store needed); the store in the answer may be null.
    base::Result<Guarded> guardLoginOnly() const;

    SessionPtr session() const { return session_.load(); }
    StorePtr store() const { return store_.load(); }
    std::shared_ptr<ShellContext> context() const { return ctx_.load(); }

    // Log hook: writes with the current session's display name and role text.
    void logAction(const std::string& action, const std::string& target) const;
    // Writes with the given session snapshot (the one the operation's guard used).
    void logAs(const SessionPtr& user, const std::string& action, const std::string& target) const;

    // Replaces the session under mu (Login/Logout only).
    void setSession(SessionPtr s);

    // For tests and the shells: install an already opened store.
    void setStore(StorePtr s) { store_.store(std::move(s)); }

private:
    SharedSlot<ShellContext> ctx_;
    SharedSlot<core::Store> store_;
    SharedSlot<const core::SessionUser> session_;
    std::mutex mu_;  // held while Login or Logout replaces the session
};

}  // namespace app
