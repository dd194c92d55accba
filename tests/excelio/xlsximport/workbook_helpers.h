// Workbooks for the import tests: the checked-in ones, and ones made or read at test time by
// workbooks.py (openpyxl and raw archives), an implementation independent of ours.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/store/json.h"

namespace xlsxtest {

// `s` written n times.
inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

inline std::string dataFile(const std::string& name) {
    return std::string(TB_SOURCE_DIR) + "/tests/data/" + name;
}

// Runs workbooks.py with the arguments; gives its standard output. A failing run fails the
// test and gives empty text.
inline std::string runScript(const std::vector<std::string>& args) {
    std::string cmd = "/usr/bin/python3 '" + std::string(TB_SOURCE_DIR) + "/tests/excelio/xlsximport/workbooks.py'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return {};
    }
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "workbooks.py failed: " << cmd;
        return {};
    }
    return out;
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A JSON array of the values (a row of cells, a list of rows), never mistaken for an object.
template <class... A>
core::Json arr(const A&... a) {
    core::Json out = core::Json::array();
    (out.push_back(core::Json(a)), ...);
    return out;
}

// A workbook written by openpyxl from a description (see workbooks.py).
inline void buildWorkbook(const std::string& out, const core::Json& desc) {
    writeText(out + ".json", desc.dump());
    runScript({"build", out, out + ".json"});
}

// One sheet "资产清单" with the given rows.
inline void buildSheet(const std::string& out, const core::Json& rows) {
    buildWorkbook(out, {{"sheets", arr(core::Json{{"name", "资产清单"}, {"rows", rows}})}});
}

inline void hostileWorkbook(const std::string& kind, const std::string& out) {
    runScript({"hostile", kind, out});
}

inline core::Json readBackWorkbook(const std::string& path) {
    std::string out = runScript({"readback", path});
    if (out.empty()) return core::Json::object();
    return core::Json::parse(out);
}

// Peak resident memory of this process so far, in KiB.
inline long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace xlsxtest
