#include "core/system/accounts.h"

#include <crypt.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "base/text.h"
#include "core/store/columns.h"
#include "core/store/store.h"
#include "core/store/timeutil.h"
#include "platform/system.h"

namespace core {
namespace {

std::atomic<std::uint64_t> checksRun{0};

constexpr auto kUserColumns = columns<User>(
    "id, username, name, role, status, created_at, last_login",
    [](User& u) {
        return std::tie(u.id, u.username, u.name, u.role, u.status, u.createdAt, u.lastLogin);
    });

constexpr auto kLoginColumns = columns<LoginAccount>(
    "id, username, password_hash, name, role, status",
    [](LoginAccount& a) {
        return std::tie(a.user.id, a.user.username, a.passwordHash, a.user.name, a.user.role,
                        a.status);
    });

const std::regex kUsernamePattern("^[A-Za-z0-9]{4,20}$");

// A cost-10 hash that no password is known to match: checked in place of a missing account's,
// so that an unknown name costs the same as a wrong password.
const char* const kDummyHash = "$2b$10$7NQbYZ83Mdh4TUjLhL8sTObQlTiFYp7w17wMhw3m1ccQr/.9gpZOG";

base::Status validateUsername(const std::string& u) {
    if (!std::regex_match(u, kUsernamePattern)) return base::Error("用户名需为 4 至 20 位字母或数字");
    return {};
}

base::Status validateName(const std::string& n) {
    if (n.empty()) return base::Error("请填写姓名");
    return {};
}

// White space alone is no more a password than nothing is.
base::Status validatePassword(const std::string& p) {
    if (p.size() < 6 || p.size() > 20 || base::isBlank(p)) return base::Error("密码长度需为 6 至 20 位");
    return {};
}

base::Status validateRole(const std::string& r) {
    if (r != "admin" && r != "operator") return base::Error("请选择正确的角色");
    return {};
}

std::string normaliseStatus(const std::string& s) { return s == "停用" ? "停用" : "启用"; }

bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// "$2?$NN$": the two cost digits, or -1 when they are not two digits followed by '$'.
int bcryptCost(const std::string& hash) {
    if (hash.size() < 7 || hash[6] != '$') return -1;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(hash[4]) || !digit(hash[5])) return -1;
    return (hash[4] - '0') * 10 + (hash[5] - '0');
}

base::Result<std::int64_t> countEnabledAdmins(Db& db) {
    return db.queryInt("SELECT COUNT(*) FROM user WHERE role = 'admin' AND status = '启用'");
}

// Role and status of one account; nullopt when the row is missing.
base::Result<std::optional<AccountState>> readState(Db& db, std::int64_t id) {
    TB_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT role, status FROM user WHERE id = ?"));
    st.bindAll(id);
    TB_ASSIGN_OR_RETURN(bool found, st.step());
    if (!found) return std::optional<AccountState>();
    return std::optional<AccountState>(AccountState{st.colText(0), st.colText(1)});
}

// The account an edit or status change is about; any read failure reads as a missing account.
base::Result<AccountState> existingAccount(Db& db, std::int64_t id) {
    auto r = readState(db, id);
    if (!r || !*r) return base::Error("账号不存在");
    return **r;
}

}  // namespace

std::string roleText(const std::string& role) { return role == "admin" ? "管理员" : "普通操作员"; }

base::Result<std::string> hashPassword(const std::string& password) {
    // bcrypt would stop at a NUL and hash only the bytes before it.
    if (password.find('\0') != std::string::npos) return base::Error("密码加密失败");
    // The salt's bytes from the system's generator: libxcrypt's own source is a file
    // (/dev/urandom), which Windows does not have.
    unsigned char bytes[16];
    platform::randomBytes(bytes, sizeof bytes);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", 10, reinterpret_cast<const char*>(bytes), sizeof bytes, salt, sizeof salt))
        return base::Error("密码加密失败");
    crypt_data data{};
    const char* h = crypt_rn(password.c_str(), salt, &data, sizeof data);
    if (!h || h[0] == '*') return base::Error("密码加密失败");
    return std::string(h);
}

bool checkPassword(const std::string& hash, const std::string& password) {
    if (hash.size() < 7 || hash[0] != '$' || hash[1] != '2' ||
        (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') || hash[3] != '$')
        return false;
    // Each step of the cost doubles the work: 31 would take a day.
    const int cost = bcryptCost(hash);
    if (cost < 4 || cost > 16) return false;
    if (password.find('\0') != std::string::npos) return false;
    checksRun.fetch_add(1, std::memory_order_relaxed);
    crypt_data data{};
    const char* h = crypt_rn(password.c_str(), hash.c_str(), &data, sizeof data);
    if (!h || h[0] == '*') return false;
    return constantTimeEqual(h, hash);
}

std::uint64_t passwordChecksRun() { return checksRun.load(std::memory_order_relaxed); }

base::Result<std::int64_t> CountUsers(Store& s) {
    auto g = s.Read();
    return s.Database().queryInt("SELECT COUNT(*) FROM user");
}

base::Status CreateUser(Store& s, const UserInput& in, bool firstAdmin) {
    std::string username = base::trim(in.username), name = base::trim(in.name);
    TB_TRY(validateUsername(username));
    TB_TRY(validateName(name));
    TB_TRY(validatePassword(in.password));
    TB_TRY(validateRole(in.role));
    TB_TRY(base::checkShownText(name, "姓名"));
    {
        auto g = s.Read();
        if (firstAdmin) {
            TB_ASSIGN_OR_RETURN(std::int64_t n, s.Database().queryInt("SELECT COUNT(*) FROM user"));
            if (n > 0) return base::Error("系统已存在账号，无法重复创建管理员");
        } else {
            TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("SELECT COUNT(*) FROM user WHERE username = ?"));
            st.bindAll(username);
            TB_ASSIGN_OR_RETURN(bool found, st.step());
            if (found && st.colInt(0) > 0) return base::Error("用户名已存在，请更换");
        }
    }
    // Hashing is slow; it runs without holding the connection. The insert is then one
    // statement: a second creation racing past the check above meets the UNIQUE name, and
    // the first administrator's insert re-checks that the table is still empty.
    TB_ASSIGN_OR_RETURN(std::string hash, hashPassword(in.password));
    auto g = s.Read();
    auto st = s.Database().prepare(
        firstAdmin ? "INSERT INTO user (username, password_hash, name, role, status, created_at) "
                     "SELECT ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM user)"
                   : "INSERT INTO user (username, password_hash, name, role, status, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
    if (!st) return base::wrap("账号创建失败", st.error());
    st->bindAll(username, hash, name, in.role, normaliseStatus(in.status), nowText());
    if (auto r = st->run(); !r) return base::wrap("账号创建失败", r.error());
    if (firstAdmin && s.Database().changes() == 0) return base::Error("系统已存在账号，无法重复创建管理员");
    return {};
}

base::Result<std::optional<LoginAccount>> FindLoginAccount(Store& s, const std::string& username) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kLoginColumns.select(" FROM user WHERE username = ?")));
    st.bindAll(username);
    TB_ASSIGN_OR_RETURN(bool found, st.step());
    if (!found) return std::optional<LoginAccount>();
    return std::optional<LoginAccount>(kLoginColumns.read(st));
}

base::Result<SessionUser> Authenticate(Store& s, const std::string& usernameIn, const std::string& password) {
    const base::Error wrong("用户名或密码错误");
    TB_ASSIGN_OR_RETURN(auto account, FindLoginAccount(s, base::trim(usernameIn)));
    // One bcrypt check on every path, so the answer's time does not tell whether the name exists.
    const bool match = checkPassword(account ? account->passwordHash : kDummyHash, password);
    if (!account || !match || base::isBlank(password)) return wrong;
    if (account->status == "停用") return base::Error("该账号已被停用，请联系管理员");
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("UPDATE user SET last_login = ? WHERE id = ?"));
    st.bindAll(nowText(), account->user.id);
    TB_TRY(st.run());
    return account->user;
}

base::Result<std::vector<User>> ListUsers(Store& s) {
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare(kUserColumns.select(" FROM user ORDER BY id ASC")));
    return collect(st, kUserColumns);
}

// The count of enabled administrators and the change are one IMMEDIATE transaction, so two
// copies of the program cannot each disable the other and leave none.
base::Status UpdateUser(Store& s, const UserInput& in, std::int64_t currentUserId) {
    auto w = s.Write();
    TB_TRY(w.begun());
    TB_ASSIGN_OR_RETURN(AccountState stored, existingAccount(s.Database(), in.id));
    std::string name = base::trim(in.name);
    TB_TRY(validateName(name));
    TB_TRY(validateRole(in.role));
    TB_TRY(base::checkShownText(name, "姓名"));
    std::string status = normaliseStatus(in.status);
    if (in.id == currentUserId && (in.role != "admin" || status != "启用"))
        return base::Error("不能停用自己或取消自己的管理员角色");
    if (stored.role == "admin" && (in.role != "admin" || status == "停用")) {
        TB_ASSIGN_OR_RETURN(std::int64_t n, countEnabledAdmins(s.Database()));
        if (n <= 1) return base::Error("系统至少需保留一个启用的管理员账号");
    }
    auto st = s.Database().prepare("UPDATE user SET name = ?, role = ?, status = ? WHERE id = ?");
    if (!st) return base::wrap("账号更新失败", st.error());
    st->bindAll(name, in.role, status, in.id);
    if (auto r = st->run(); !r) return base::wrap("账号更新失败", r.error());
    if (auto c = w.commit(); !c) return base::wrap("账号更新失败", c.error());
    return {};
}

base::Status ResetPassword(Store& s, std::int64_t id, const std::string& password) {
    TB_TRY(validatePassword(password));
    TB_ASSIGN_OR_RETURN(std::string hash, hashPassword(password));
    auto g = s.Read();
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("UPDATE user SET password_hash = ? WHERE id = ?"));
    st.bindAll(hash, id);
    TB_TRY(st.run());
    if (s.Database().changes() == 0) return base::Error("账号不存在");
    return {};
}

base::Status ChangePassword(Store& s, const std::string& username, const std::string& oldPassword,
                      const std::string& newPassword) {
    std::string hash;
    {
        auto g = s.Read();
        auto st = s.Database().prepare("SELECT password_hash FROM user WHERE username = ?");
        if (!st) return base::Error("账号不存在");
        st->bindAll(username);
        auto r = st->step();
        if (!r || !*r) return base::Error("账号不存在");
        hash = st->colText(0);
    }
    if (!checkPassword(hash, oldPassword)) return base::Error("原密码不正确");
    TB_TRY(validatePassword(newPassword));
    auto newHash = hashPassword(newPassword);
    if (!newHash) return base::wrap("密码修改失败", newHash.error());
    // One statement: the slow hashing above runs without holding the connection.
    auto g = s.Read();
    auto st = s.Database().prepare("UPDATE user SET password_hash = ? WHERE username = ?");
    if (!st) return base::wrap("密码修改失败", st.error());
    st->bindAll(*newHash, username);
    if (auto r = st->run(); !r) return base::wrap("密码修改失败", r.error());
    return {};
}

base::Status SetUserStatus(Store& s, std::int64_t id, const std::string& statusIn,
                     std::int64_t currentUserId) {
    if (id == currentUserId) return base::Error("不能停用当前登录账号");
    std::string status = normaliseStatus(statusIn);
    auto w = s.Write();
    TB_TRY(w.begun());
    TB_ASSIGN_OR_RETURN(AccountState stored, existingAccount(s.Database(), id));
    if (stored.role == "admin" && status == "停用") {
        TB_ASSIGN_OR_RETURN(std::int64_t n, countEnabledAdmins(s.Database()));
        if (n < 2) return base::Error("系统至少需保留一个启用的管理员账号");
    }
    TB_ASSIGN_OR_RETURN(auto st, s.Database().prepare("UPDATE user SET status = ? WHERE id = ?"));
    st.bindAll(status, id);
    TB_TRY(st.run());
    return w.commit();
}

base::Result<std::optional<AccountState>> ReadAccountState(Store& s, std::int64_t id) {
    auto g = s.Read();
    return readState(s.Database(), id);
}

std::chrono::milliseconds LoginThrottle::delayAfter(int failures) {
    if (failures < kFreeFailures) return std::chrono::milliseconds(0);
    const int doublings = std::min(failures - kFreeFailures, 5);
    return std::min(std::chrono::milliseconds(1000 << doublings), std::chrono::milliseconds(30000));
}

std::shared_ptr<LoginThrottle::Entry> LoginThrottle::entry(const std::string& key) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    // Bounded: a flood of made-up names drops the names with the fewest failures first.
    if (names_.size() >= kMaxNames) {
        auto victim = names_.end();
        for (auto i = names_.begin(); i != names_.end(); ++i) {
            if (i->second.use_count() > 1) continue;
            if (victim == names_.end() || i->second->failures < victim->second->failures) victim = i;
        }
        if (victim != names_.end()) names_.erase(victim);
    }
    return names_.emplace(key, std::make_shared<Entry>()).first->second;
}

base::Result<SessionUser> LoginThrottle::attempt(const std::string& username,
                                                 const std::function<base::Result<SessionUser>()>& check) {
    // Names compare as the login does: trimmed, letters in any case.
    std::string key = base::asciiLower(base::trim(username)).substr(0, 64);
    auto e = entry(key);
    std::lock_guard<std::mutex> turn(e->turn);
    if (auto d = delayAfter(e->failures); d.count() > 0) {
        if (sleep_) sleep_(d);
        else std::this_thread::sleep_for(d);
    }
    auto r = check();
    // The entry stays (a success leaves it at no failures, first to go when the map is full):
    // removing it here would let a later attempt start a second turn for the same name.
    if (r) e->failures = 0;
    else ++e->failures;
    return r;
}

}  // namespace core
