// Hostile import workbooks (entity tricks, a gigabyte that inflates from a megabyte, lying
// sizes, shared-string bombs, thousands of entries, "../" names, truncated and encrypted
// archives, invalid UTF-8, cells beyond the sheet's limits, an overlong number format, a legacy
// workbook declaring the largest sheet, a long text repeated in every cell, a line of millions
// of fields): each import and preview runs in a child process through the bound operation, is
// refused with its message (the whole file, or every row) within the watchdog's time, keeps
// the child's peak memory (its .xls helper's included) modest and stores no row.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "sanitized.h"
#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

struct Outcome {
    Json answer;         // the import's answer, with "assets" and "logged" counts added
    long peakKb = 0;     // the child's peak resident memory
    double seconds = 0;  // wall time until the answer
    bool finished = false;
};

// The child's address space, so that a reader gone wrong fails there rather than filling the
// machine (sanitizers reserve far more, so their trees go without).
constexpr rlim_t kChildAddressSpace = 3ull << 30;

// Calls `op` ("ImportAssets" or "PreviewImport") on `path` as a logged-in administrator in a
// child process with a store of its own.
Outcome importInChild(const std::string& path, int watchdogSeconds, const std::string& op = "ImportAssets") {
    Outcome out;
    int fds[2];
    if (pipe(fds) != 0) return out;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!tbtest::kSanitized) {
            rlimit as{kChildAddressSpace, kChildAddressSpace};
            setrlimit(RLIMIT_AS, &as);
        }
        std::string text;
        {
            tbtest::AppFixture f;
            f.loginAdmin();
            auto dialogs = tbtest::installDialogs(f.app());
            dialogs->answer(path);
            Json r = op == "PreviewImport" ? f.call(op, Json::array({Json::object()})) : f.call(op);
            r["assets"] = tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset");
            r["logged"] = tbtest::queryText(f.store(), "SELECT COUNT(*) FROM oper_log WHERE action = '批量导入资产'");
            text = r.dump();
        }
        std::size_t off = 0;
        while (off < text.size()) {
            ssize_t n = write(fds[1], text.data() + off, text.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = start + std::chrono::seconds(watchdogSeconds);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            out.finished = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!out.finished) kill(pid, SIGKILL);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    out.peakKb = ru.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.finished = false;
    out.answer = Json::parse(got, nullptr, false);
    return out;
}

class HostileWorkbooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tbtest::TempDir();
        std::string cmd = "/usr/bin/python3 " + std::string(TB_SOURCE_DIR) + "/tests/reliability/hostile_workbooks.py " +
                          dir_->path();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const std::string& name) { return dir_->file(name); }
    static tbtest::TempDir* dir_;
};

tbtest::TempDir* HostileWorkbooks::dir_ = nullptr;

const int kWatchdog = tbtest::kSanitized ? 120 : 20;
// Growth of the peak over a child that imports a sound one-row workbook. Sanitizers keep
// freed memory in quarantine, so their allowance is larger.
const long kAllowanceKb = (tbtest::kSanitized ? 768L : 160L) * 1024;

TEST_F(HostileWorkbooks, EachIsRefusedQuicklyInModestMemoryAndStoresNothing) {
    Outcome control = importInChild(file("sound.xlsx"), kWatchdog);
    ASSERT_TRUE(control.finished);
    ASSERT_EQ(control.answer["ok"], true) << control.answer.dump();
    EXPECT_EQ(control.answer["result"]["success"], 1);
    EXPECT_EQ(control.answer["assets"], "1");
    EXPECT_EQ(control.answer["logged"], "1");

    const std::string open = "无法读取 Excel 文件：";
    const std::string sheet = "读取工作表失败：";
    struct Case {
        std::string file, error;  // the refusal of the whole file, or empty when each row is refused
        std::string rowError = {};
        int rows = 0;
    };
    const Case cases[] = {
        {"dtd-expansion.xlsx", sheet + "工作簿中的 xl/worksheets/sheet1.xml 含有 DTD 声明，已拒绝读取"},
        {"dtd-external.xlsx", open + "工作簿中的 xl/sharedStrings.xml 含有 DTD 声明，已拒绝读取"},
        {"dtd-in-workbook.xlsx", open + "工作簿中的 xl/workbook.xml 含有 DTD 声明，已拒绝读取"},
        {"inflate-1g.xlsx", sheet + "工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"inflate-lying-size.xlsx", sheet + "工作簿中的 xl/worksheets/sheet1.xml 解压后超过 64 MB，已拒绝读取"},
        {"shared-strings-count.xlsx", open + "工作簿的共享字符串数量超过上限，已拒绝读取"},
        {"shared-strings-long.xlsx", open + "单元格内容过长，已拒绝读取"},
        {"shared-strings-index.xlsx", sheet + "工作表引用了不存在的共享字符串"},
        {"many-entries.xlsx", open + "工作簿包含的文件过多，已拒绝读取"},
        {"dotdot-target.xlsx", sheet + "工作簿内部路径不合法：../../../../../etc/passwd"},
        {"dotdot-entry-name.xlsx", sheet + "工作簿内部路径不合法：/../escape.xml"},
        {"truncated.xlsx", open + "文件不是有效的 xlsx 工作簿"},
        {"truncated-entry.xlsx", open + "文件不是有效的 xlsx 工作簿"},
        {"encrypted-entries.xlsx", open + "工作簿已加密，无法读取"},
        {"ole-container.xlsx", open + "文件是旧版 .xls 格式或已加密，请在 Excel 中另存为未加密的 .xlsx 后再导入"},
        {"invalid-utf8.xlsx", sheet + "工作簿中的 xl/worksheets/sheet1.xml 格式错误（第 1 行）"},
        {"column-beyond-xfd.xlsx", sheet + "工作表中的单元格位置不正确：XFE2"},
        {"row-beyond-limit.xlsx", sheet + "工作表中的行号不正确：1048577"},
        {"million-rows.xlsx", sheet + "工作表行数超过 1048576 行上限，已拒绝读取"},
        {"deep-elements.xlsx", sheet + "工作簿中的 xl/worksheets/sheet1.xml 嵌套层级过深，已拒绝读取"},
        {"huge-inline-cell.xlsx", sheet + "单元格内容过长，已拒绝读取"},
        // The helper cannot reserve the 256 MB the declared dimensions ask for (its address
        // space is not limited under a sanitizer, so that tree leaves it out).
        {"declared-65536x256.xls", open + "文件不是有效的 xls 工作簿"},
        // A 60 000-character number format on 70 000 cells beside the header: read as General,
        // the rows are read through and hold nothing to import.
        {"format-60k.xlsx", "未读取到有效数据，请使用系统模板填写后导入"},
        {"not-a-zip.xlsx", open + "文件不是有效的 xlsx 工作簿"},
        {"empty.xlsx", open + "文件不是有效的 xlsx 工作簿"},
        // Every text cell of 5 000 rows shows one 300 000-character shared string: each cell
        // keeps only what its field can hold, and each row is refused for its name.
        {"shared-string-300k.xlsx", "", "资产名称不能超过 60 个字符", 5000},
        {"shared-string-16k.xls", "", "资产名称不能超过 60 个字符", 5000},
        {"commas-63mb.csv", "未读取到有效数据，请使用系统模板填写后导入"},
    };
    for (const auto& c : cases) {
        if (tbtest::kSanitized && c.file == "declared-65536x256.xls") continue;
        for (const std::string op : {"ImportAssets", "PreviewImport"}) {
            // The preview reads as the import does; the row-refused files show it with their rows.
            if (op == "PreviewImport" && c.rowError.empty()) continue;
            SCOPED_TRACE(c.file + " " + op);
            Outcome o = importInChild(file(c.file), kWatchdog, op);
            ASSERT_TRUE(o.finished) << "no answer within " << kWatchdog << " s";
            EXPECT_EQ(o.answer["assets"], "0");
            EXPECT_LT(o.peakKb - control.peakKb, kAllowanceKb) << "peak " << o.peakKb << " kB";
            std::printf("  %-28s %-14s %6.2f s %7ld kB\n", c.file.c_str(), op.c_str(), o.seconds, o.peakKb);
            if (c.rowError.empty()) {
                EXPECT_EQ(o.answer["ok"], false) << o.answer.dump().substr(0, 300);
                EXPECT_EQ(o.answer.value("error", ""), c.error);
                EXPECT_EQ(o.answer["logged"], "0");
                continue;
            }
            ASSERT_EQ(o.answer["ok"], true) << o.answer.dump().substr(0, 300);
            const Json& res = o.answer["result"];
            const Json& rows = op == "PreviewImport" ? res["rows"] : res["errors"];
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
            if (op == "PreviewImport") {
                EXPECT_EQ(rows[0]["reason"], c.rowError);
                EXPECT_EQ(rows[0]["name"], std::string(60, 'y'));
            } else {
                EXPECT_EQ(rows[0], Json::parse(R"({"row":2,"reason":")" + c.rowError + R"("})"));
                EXPECT_EQ(res["success"], 0);
                EXPECT_EQ(o.answer["logged"], "1");
            }
        }
    }
}

}  // namespace
