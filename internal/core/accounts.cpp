/*
 * Creates, lists, changes and authenticates rows of the user table. Input passes the small
 * validators first, then SQL runs while a guard from Store::read() is held. Password hashing and
 * checking happen outside any guard, so what an earlier guarded block read may be outdated by the
 * time a later one writes. Role and status are plain text, and the same literals appear in SQL and
 * in C++, so they have to change together.
 */
#include "core/accounts.h"

#include <crypt.h>

#include <regex>

#include "core/store.h"
#include "base/text.h"
#include "core/timeutil.h"

namespace core {
namespace {

// regex_match must cover the whole string, so the anchors only restate that. Just ASCII passes:
// "abc" is refused at 3 characters, "abc1" is accepted at 4.
const std::regex kUsernamePattern("^[A-Za-z0-9]{4,20}$");

base::Status validateUsername(const std::string& u) {
    if (!std::regex_match(u, kUsernamePattern)) return base::Error("用户名需为 4 至 20 位字母或数字");
    return {};
}

// Callers trim first, so a name made of spaces is already empty when it gets here.
base::Status validateName(const std::string& n) {
    if (n.empty()) return base::Error("请填写姓名");
    return {};
}

// size() counts bytes: two Chinese characters of three UTF-8 bytes each reach the minimum of 6,
// and seven of them, 21 bytes, are refused. The upper limit stays below the 72 bytes bcrypt takes
// into account.
base::Status validatePassword(const std::string& p) {
    if (p.size() < 6 || p.size() > 20) return base::Error("密码长度需为 6 至 20 位");
    return {};
}

// The match is exact, without trimming or case folding, because countEnabledAdmins compares the
// stored role with the same literal.
base::Status validateRole(const std::string& r) {
    if (r != "admin" && r != "operator") return base::Error("请选择正确的角色");
    return {};
}

// Anything but the exact disabled text, an empty string included, becomes enabled. Statuses
// written through here are therefore one of two values, which the comparisons below rely on.
std::string normaliseStatus(const std::string& s) { return s == "停用" ? "停用" : "启用"; }

// Collects the differences of all byte pairs instead of stopping at the first, so the time taken
// does not show where two hashes of equal length diverge.
bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The caller must hold the guard. An enabled administrator about to be changed is still part of
// this count, so callers compare with one rather than zero.
base::Result<std::int64_t> countEnabledAdmins(Db& db) {
    return db.queryInt("SELECT COUNT(*) FROM user WHERE role = 'admin' AND status = '启用'");
}

// role and status of one account; nullopt-like through ok=false when missing or unreadable.
bool readRoleStatus(Db& db, std::int64_t id, std::string& role, std::string& status) {
    // The caller holds the guard, and both outputs stay untouched unless a row was read.
    auto st = db.prepare("SELECT role, status FROM user WHERE id = ?");
    if (!st) return false;
    st->bindAll(id);
    auto r = st->step();
    // step() yields either an error or a bool that is true while a row is available; both tests
    // are needed before reading columns.
    if (!r || !*r) return false;
    role = st->colText(0);
    status = st->colText(1);
    return true;
}

}  // namespace

std::string roleText(const std::string& role) { return role == "admin" ? "管理员" : "普通操作员"; }

base::Result<std::string> hashPassword(const std::string& password) {
    // bcrypt would stop at a NUL and hash only the bytes before it.
    if (password.find('\0') != std::string::npos) return base::Error("密码加密失败");
    // Receives the setting text: prefix, cost and salt. With a null source and length 0 the
    // library draws the random bytes itself. Cost 10 means 2^10 = 1024 rounds.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt))
        return base::Error("密码加密失败");
    crypt_data data{};
    const char* h = crypt_rn(password.c_str(), salt, &data, sizeof data);
    // Failure can show as null or as a text starting with '*', which no bcrypt hash starts with.
    if (!h || h[0] == '*') return base::Error("密码加密失败");
    // h points into data, which ends with this call, so the text is copied out.
    return std::string(h);
}

// Checks the format before calling the library, so an empty or foreign stored value simply does
// not match. The size test also makes the four index reads valid; 7 is the length of a bare
// "$2b$10$".
bool checkPassword(const std::string& hash, const std::string& password) {
    if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2' ||
        (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') || hash[3] != '$')
        return false;
    if (password.find('\0') != std::string::npos) return false;
    crypt_data data{};
    // The stored hash serves as the setting: version, cost and salt are read from its start, so
    // the right password reproduces the whole text.
    const char* h = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
    if (!h || h[0] == '*') return false;
    return constantTimeEqual(h, hash);
}

base::Result<std::int64_t> CountUsers(Store& s) {
    auto g = s.read();
    return s.db().queryInt("SELECT COUNT(*) FROM user");
}

// Validates, checks for a conflict, hashes without the guard, then takes it again to insert. The
// early check gives a clear message and spares the cost of a hash when the request cannot succeed.
base::Status CreateUser(Store& s, const UserInput& in, bool firstAdmin) {
    std::string username = base::trim(in.username), name = base::trim(in.name);
    TB_TRY(validateUsername(username));
    TB_TRY(validateName(name));
    TB_TRY(validatePassword(in.password));
    TB_TRY(validateRole(in.role));
    {
        auto g = s.read();
        if (firstAdmin) {
            auto n = s.db().queryInt("SELECT COUNT(*) FROM user");
            if (!n) return n.error();
            if (*n > 0) return base::Error("系统已存在账号，无法重复创建管理员");
        } else {
            auto st = s.db().prepare("SELECT COUNT(*) FROM user WHERE username = ?");
            if (!st) return st.error();
            st->bindAll(username);
            auto r = st->step();
            if (!r) return r.error();
            if (*r && st->colInt(0) > 0) return base::Error("用户名已存在，请更换");
        }
    }
    // Hashing is slow; it runs without holding the connection.
    auto hash = hashPassword(in.password);
    if (!hash) return hash.error();
    auto g = s.read();
    // The first administrator is created from the login page without a login, so the insert
    // itself re-checks that the table is still empty: two such calls racing past the count
    // above cannot both create an account.
    auto st = s.db().prepare(
        firstAdmin ? "INSERT INTO user (username, password_hash, name, role, status, created_at) "
                     "SELECT ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM user)"
                   : "INSERT INTO user (username, password_hash, name, role, status, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    if (!st) return base::wrap("账号创建失败", st.error());
    st->bindAll(username, *hash, name, in.role, normaliseStatus(in.status), nowText());
    if (auto r = st->run(); !r) return base::wrap("账号创建失败", r.error());
    // An INSERT ... SELECT whose WHERE is false succeeds with no row, so only changes() reveals
    // that another account came first.
    if (firstAdmin && s.db().changes() == 0) return base::Error("系统已存在账号，无法重复创建管理员");
    return {};
}

base::Result<SessionUser> Authenticate(Store& s, const std::string& usernameIn, const std::string& password) {
    // Shared by the unknown username and the wrong password, so the message does not tell which of
    // the two it was.
    const base::Error wrong("用户名或密码错误");
    std::string username = base::trim(usernameIn);
    SessionUser u;
    std::string hash, status;
    {
        auto g = s.read();
        auto st = s.db().prepare(
            "SELECT id, username, password_hash, name, role, status FROM user WHERE username = ?");
        if (!st) return st.error();
        st->bindAll(username);
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) return wrong;
        u.id = st->colInt(0);
        u.username = st->colText(1);
        hash = st->colText(2);
        u.name = st->colText(3);
        u.role = st->colText(4);
        status = st->colText(5);
    }
    if (!checkPassword(hash, password)) return wrong;
    // Tested after the password, so only someone who knows it learns that the account is disabled.
    if (status == "停用") return base::Error("该账号已被停用，请联系管理员");
    auto g = s.read();
    auto st = s.db().prepare("UPDATE user SET last_login = ? WHERE id = ?");
    if (!st) return st.error();
    st->bindAll(nowText(), u.id);
    // The login counts as successful only once last_login is written; an error here is returned
    // instead of the user.
    TB_TRY(st->run());
    return u;
}

base::Result<std::vector<User>> ListUsers(Store& s) {
    auto g = s.read();
    auto st = s.db().prepare(
        "SELECT id, username, name, role, status, created_at, last_login FROM user ORDER BY id ASC");
    if (!st) return st.error();
    std::vector<User> out;
    for (;;) {
        auto r = st->step();
        if (!r) return r.error();
        if (!*r) break;
        // Values fill User in its declaration order, so the SELECT list, these indexes and the
        // struct must change together. The password hash is not selected and so cannot reach the
        // caller.
        out.push_back({st->colInt(0), st->colText(1), st->colText(2), st->colText(3),
                       st->colText(4), st->colText(5), st->colText(6)});
    }
    return out;
}

// One guard spans the reads, the administrator count and the update. Only name, role and status
// are written; username and password in the input are ignored.
base::Status UpdateUser(Store& s, const UserInput& in, std::int64_t currentUserId) {
    auto g = s.read();
    std::string storedRole, storedStatus;
    if (!readRoleStatus(s.db(), in.id, storedRole, storedStatus)) return base::Error("账号不存在");
    std::string name = base::trim(in.name);
    TB_TRY(validateName(name));
    TB_TRY(validateRole(in.role));
    std::string status = normaliseStatus(in.status);
    if (in.id == currentUserId && (in.role != "admin" || status != "启用"))
        return base::Error("不能停用自己或取消自己的管理员角色");
    if (storedRole == "admin" && (in.role != "admin" || status == "停用")) {
        auto n = countEnabledAdmins(s.db());
        if (!n) return n.error();
        // With two enabled administrators, changing one leaves one; with a single one, none would
        // be left to manage accounts.
        if (*n <= 1) return base::Error("系统至少需保留一个启用的管理员账号");
    }
    auto st = s.db().prepare("UPDATE user SET name = ?, role = ?, status = ? WHERE id = ?");
    if (!st) return base::wrap("账号更新失败", st.error());
    st->bindAll(name, in.role, status, in.id);
    if (auto r = st->run(); !r) return base::wrap("账号更新失败", r.error());
    return {};
}

// Asks for no old password, so the caller decides who may use it. The id is not looked up first:
// an unknown one shows as zero changed rows after the update.
base::Status ResetPassword(Store& s, std::int64_t id, const std::string& password) {
    TB_TRY(validatePassword(password));
    auto hash = hashPassword(password);
    if (!hash) return hash.error();
    auto g = s.read();
    auto st = s.db().prepare("UPDATE user SET password_hash = ? WHERE id = ?");
    if (!st) return st.error();
    st->bindAll(*hash, id);
    TB_TRY(st->run());
    if (s.db().changes() == 0) return base::Error("账号不存在");
    return {};
}

base::Status ChangePassword(Store& s, const std::string& username, const std::string& oldPassword,
                      const std::string& newPassword) {
    std::string hash;
    {
        auto g = s.read();
        auto st = s.db().prepare("SELECT password_hash FROM user WHERE username = ?");
        if (!st) return base::Error("账号不存在");
        st->bindAll(username);
        auto r = st->step();
        if (!r || !*r) return base::Error("账号不存在");
        hash = st->colText(0);
    }
    // The old password is checked before the rules for the new one, so a wrong old password is the
    // error reported when both fail.
    if (!checkPassword(hash, oldPassword)) return base::Error("原密码不正确");
    TB_TRY(validatePassword(newPassword));
    auto newHash = hashPassword(newPassword);
    if (!newHash) return base::wrap("密码修改失败", newHash.error());
    auto g = s.read();
    auto st = s.db().prepare("UPDATE user SET password_hash = ? WHERE username = ?");
    if (!st) return base::wrap("密码修改失败", st.error());
    st->bindAll(*newHash, username);
    if (auto r = st->run(); !r) return base::wrap("密码修改失败", r.error());
    return {};
}

base::Status SetUserStatus(Store& s, std::int64_t id, const std::string& statusIn,
                     std::int64_t currentUserId) {
    // Refuses the caller's own id whatever status is asked for, even enabling.
    if (id == currentUserId) return base::Error("不能停用当前登录账号");
    std::string status = normaliseStatus(statusIn);
    auto g = s.read();
    std::string storedRole, storedStatus;
    if (!readRoleStatus(s.db(), id, storedRole, storedStatus)) return base::Error("账号不存在");
    if (storedRole == "admin" && status == "停用") {
        auto n = countEnabledAdmins(s.db());
        if (!n) return n.error();
        // The same bound as in UpdateUser, needed only when disabling, since enabling cannot lower
        // the count.
        if (*n < 2) return base::Error("系统至少需保留一个启用的管理员账号");
    }
    auto st = s.db().prepare("UPDATE user SET status = ? WHERE id = ?");
    if (!st) return st.error();
    st->bindAll(status, id);
    return st->run();
}

}  // namespace core
