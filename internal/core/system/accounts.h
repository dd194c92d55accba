// Local accounts: bcrypt passwords (cost 10), the login check, account management.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/store/json.h"

namespace core {

class Store;

struct User {
    std::int64_t id = 0;
    std::string username, name, role, status, createdAt, lastLogin;
};
TB_RECORD_JSON(User, id, username, name, role, status, createdAt, lastLogin)

struct UserInput {
    std::int64_t id = 0;
    std::string username, name, role, password, status;
};
TB_RECORD_JSON(UserInput, id, username, name, role, password, status)

struct SessionUser {
    std::int64_t id = 0;
    std::string username, name, role;
};
TB_RECORD_JSON(SessionUser, id, username, name, role)

// What an account is now, as stored.
struct AccountState {
    std::string role, status;
};

// "管理员" for "admin", "普通操作员" for anything else.
std::string roleText(const std::string& role);

base::Result<std::int64_t> CountUsers(Store& s);
base::Status CreateUser(Store& s, const UserInput& in, bool firstAdmin);
base::Result<SessionUser> Authenticate(Store& s, const std::string& username, const std::string& password);
// The account a login of `username` checks, read as the login reads it; nullopt when none.
struct LoginAccount {
    SessionUser user;
    std::string passwordHash, status;
};
base::Result<std::optional<LoginAccount>> FindLoginAccount(Store& s, const std::string& username);
base::Result<std::vector<User>> ListUsers(Store& s);
base::Status UpdateUser(Store& s, const UserInput& in, std::int64_t currentUserId);
base::Status ResetPassword(Store& s, std::int64_t id, const std::string& password);
base::Status ChangePassword(Store& s, const std::string& username, const std::string& oldPassword,
                      const std::string& newPassword);
base::Status SetUserStatus(Store& s, std::int64_t id, const std::string& status,
                     std::int64_t currentUserId);
// The stored role and status of the account with that id; nullopt when it does not exist.
base::Result<std::optional<AccountState>> ReadAccountState(Store& s, std::int64_t id);

// Slows the guessing of passwords: after five failed logins for one name, each further attempt
// for it waits before its check, 1 s doubling up to 30 s, until a login of that name succeeds.
// Attempts for the same name take turns, so parallel calls cannot share one wait.
class LoginThrottle {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    static constexpr int kFreeFailures = 5;
    static constexpr std::size_t kMaxNames = 4096;

    // What an attempt waits after `failures` failures in a row.
    static std::chrono::milliseconds delayAfter(int failures);

    // Replaces the thread sleep (tests record the waits instead of sleeping them).
    void setSleep(Sleep sleep) { sleep_ = std::move(sleep); }

    // Waits the name's turn and delay, runs check, and counts its failure or clears the name.
    base::Result<SessionUser> attempt(const std::string& username,
                                      const std::function<base::Result<SessionUser>()>& check);

private:
    struct Entry {
        std::mutex turn;
        std::atomic<int> failures{0};
    };
    std::shared_ptr<Entry> entry(const std::string& key);

    std::mutex mu_;
    std::map<std::string, std::shared_ptr<Entry>> names_;
    Sleep sleep_;
};

// bcrypt at cost 10, and the check of a password against a stored hash ($2a$, $2b$, $2y$;
// a cost outside 4 to 16 reads as an unreadable hash, so a hand-edited one cannot pin a thread).
base::Result<std::string> hashPassword(const std::string& password);
bool checkPassword(const std::string& hash, const std::string& password);
// How many bcrypt evaluations checkPassword has run in this process (tests count the work of
// a login path with it, as its time would tell an onlooker the same).
std::uint64_t passwordChecksRun();

}  // namespace core
