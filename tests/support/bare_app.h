// An App started by its own start-up hook over a data directory the test prepared (or broke),
// with what the start-up wrote to the shell's error log. For tests of a missing store.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "app/registry.h"
#include "core/store/json.h"

namespace tbtest {

class BareApp {
public:
    BareApp();
    ~BareApp();
    BareApp(const BareApp&) = delete;
    BareApp& operator=(const BareApp&) = delete;

    // Points TALLOWBROOK_DATA_DIR at `dataDir` and runs the start-up hook.
    void start(const std::string& dataDir);

    app::App& app() { return app_; }
    // The texts the start-up hook wrote to the shell's error log.
    const std::vector<std::string>& shellLog() const { return *log_; }

    core::Json call(const std::string& name, const core::Json& args = core::Json::array());
    core::Json ok(const std::string& name, const core::Json& args = core::Json::array());
    std::string err(const std::string& name, const core::Json& args = core::Json::array());

private:
    app::App app_;
    app::Registry reg_;
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace tbtest
