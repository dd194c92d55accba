// Local accounts: bcrypt passwords (cost 10), the login check, account management.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/json.h"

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

// "管理员" for "admin", "普通操作员" for anything else.
std::string roleText(const std::string& role);

base::Result<std::int64_t> CountUsers(Store& s);
base::Status CreateUser(Store& s, const UserInput& in, bool firstAdmin);
base::Result<SessionUser> Authenticate(Store& s, const std::string& username, const std::string& password);
base::Result<std::vector<User>> ListUsers(Store& s);
base::Status UpdateUser(Store& s, const UserInput& in, std::int64_t currentUserId);
base::Status ResetPassword(Store& s, std::int64_t id, const std::string& password);
base::Status ChangePassword(Store& s, const std::string& username, const std::string& oldPassword,
                      const std::string& newPassword);
base::Status SetUserStatus(Store& s, std::int64_t id, const std::string& status,
                     std::int64_t currentUserId);

// bcrypt at cost 10, and the check of a password against a stored hash ($2a$, $2b$, $2y$).
base::Result<std::string> hashPassword(const std::string& password);
bool checkPassword(const std::string& hash, const std::string& password);

}  // namespace core
