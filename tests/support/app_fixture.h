// An App with its registry over a store in a temporary data directory, for tests that go
// through the bound operations exactly as the shells do.
#pragma once

#include <string>

#include "app/app.h"
#include "app/registry.h"
#include "core/store/json.h"
#include "support/temp_dir.h"

namespace tbtest {

// The guards' answers.
inline constexpr const char* kLogin = "登录状态已失效，请重新登录";
inline constexpr const char* kAdmin = "无权限执行该操作，仅管理员可操作";
// The answer to arguments of the wrong shape.
inline constexpr const char* kArg = "参数格式不正确";

// The argument list of an operation that takes one argument.
inline core::Json one(const core::Json& v) { return core::Json::array({v}); }

class AppFixture {
public:
    AppFixture();  // opens the store through App::startup
    ~AppFixture();

    app::App& app() { return app_; }
    app::Registry& registry() { return reg_; }
    core::Store& store() { return *app_.store(); }
    const std::string& dataDir() const { return dir_.path(); }

    // The registry's whole answer: {ok, result} or {ok, error}.
    core::Json call(const std::string& name, const core::Json& args = core::Json::array());
    // The result of a call that must succeed (fails the test otherwise).
    core::Json ok(const std::string& name, const core::Json& args = core::Json::array());
    // The error text of a call that must fail (fails the test otherwise).
    std::string err(const std::string& name, const core::Json& args = core::Json::array());

    // Creates the first administrator (admin / Admin123, "管理员甲") and logs in.
    void loginAdmin();
    // Creates an operator account (as the administrator) and logs in as it.
    void loginOperator(const std::string& username = "oper01", const std::string& password = "Oper1234");

    // Log rows, newest first, as {action, target, userName, role}.
    core::Json logRows();
    // The newest log row (null when there is none).
    core::Json lastLog();

private:
    TempDir dir_;
    app::App app_;
    app::Registry reg_;
};

}  // namespace tbtest
