// Files kept with an asset through the registry: written whole into the asset's folder,
// listed, saved elsewhere without following what others planted there, refused above 20 MiB
// or under a name that would show other than it is, read only inside the attachments folder
// and removed with their asset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/app_fixture.h"
#include "support/fake_dialogs.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

using core::Json;
namespace fs = std::filesystem;

namespace {

using tbtest::one;
using tbtest::readFile;


// Drives the attachment operations through the app with a scripted file dialog, since none of them
// takes a file path as an argument. Members are built in the order declared: the clock is fixed
// before the app starts, and the app must exist before dialogs can be installed in it. The fixed
// clock makes stored names predictable: each expected name starts with 20250310093005.
class Attachments : public testing::Test {
protected:
    tbtest::FixedClock clock{{2025, 3, 10, 9, 30, 5}};
    tbtest::AppFixture f;
    std::shared_ptr<tbtest::FakeDialogs> dialogs = tbtest::installDialogs(f.app());
    tbtest::TempDir src;

    // The administrator role matters beyond convenience: deleting an attachment is refused to an
    // operator, and the upload test expects this role in its log row.
    void SetUp() override { f.loginAdmin(); }

    // Saves a plain asset and gives back the number the save assigned to it. Each call makes
    // another asset with the same details, so a test can own several and tell them apart by
    // number.
    std::string addAsset() {
        Json in = {{"name", "投影仪"}, {"category", "电子设备"}, {"dept", "财务部"}, {"owner", "张三"},
                   {"purchaseDate", "2024-01-15"}, {"price", 3000}, {"status", "在用"},
                   {"lifeYears", 5}, {"residualRate", 5}};
        return f.ok("SaveAsset", one(in))["assetNo"];
    }
    // The stream is a temporary, so it is flushed and closed at the end of that statement, before
    // the path is handed to an operation that reads the file.
    std::string sourceFile(const std::string& name, const std::string& bytes) {
        std::string path = src.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The answer has to be queued before the call, because the operation asks the dialog for the
    // file while it runs. The path need not exist for the queueing itself, which the tests of
    // missing files use.
    Json attach(const std::string& no, const std::string& path) {
        dialogs->answer(path);
        return f.ok("AddAssetAttachment", {no});
    }
    // Gives paths relative to the folder, sorted because directory iteration has no set order. The
    // error code turns a folder that does not exist into an empty list instead of an exception.
    // Folders themselves are left out, so an empty result means no files, not that no subfolder
    // remains.
    std::vector<std::string> filesUnder(const std::string& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Attachments, AreWrittenWholeUnderTheAssetsFolderAndListed) {
    std::string no = addAsset();
    std::string bytes(300000, '\0');
    // Seven is odd, so the low byte runs through all 256 values before repeating: 0, 7, 14 and so
    // on, with i = 37 giving 259, stored as 3. Zero bytes and line ends are therefore among the
    // content, and a copy that stopped at one or was cut short would differ.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    Json added = attach(no, sourceFile("发票.pdf", bytes));
    EXPECT_EQ(added, Json({{"id", 1}, {"fileName", "发票.pdf"}, {"size", 300000},
                           {"createdAt", "2025-03-10 09:30:05"}}));
    auto calls = dialogs->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "open");
    EXPECT_EQ(calls[0].title, "选择附件");
    std::string root = f.dataDir() + "/attachments";
    EXPECT_EQ(filesUnder(root), (std::vector<std::string>{no + "/20250310093005_发票.pdf"}));
    EXPECT_EQ(readFile(root + "/" + no + "/20250310093005_发票.pdf"), bytes);
    // A second file of the same name in the same second gets a name of its own.
    attach(no, sourceFile("发票.pdf", "second"));
    // In byte order the digit 2 comes before the first byte of the Chinese name, so the later file
    // sorts first here. The list below goes the other way, with the older attachment first.
    EXPECT_EQ(filesUnder(root), (std::vector<std::string>{no + "/20250310093005_2_发票.pdf",
                                                          no + "/20250310093005_发票.pdf"}));
    Json list = f.ok("ListAssetAttachments", {no});
    ASSERT_EQ(list.size(), 2u);
    // Six is the length of "second", which shows that the second row describes the second file and
    // not the first one of the same name.
    EXPECT_EQ(list[1]["size"], 6);
    // The newest log row comes first. It records the name the user sees, without the time stamp of
    // the stored file.
    EXPECT_EQ(f.logRows()[0], Json({{"action", "上传附件"}, {"target", no + " 发票.pdf"},
                                    {"userName", "管理员甲"}, {"role", "管理员"}}));
}

TEST_F(Attachments, NamesAreCleanedAsPictureFoldersAre) {
    std::string no = addAsset();
    struct Case {
        std::string given, stored;
    } cases[] = {{"合同 v1?.pdf", "合同_v1_.pdf"}, {"a:b*c.txt", "a_b_c.txt"}, {"..", "__"}};
    for (const auto& c : cases) {
        fs::create_directories(src.file("x"));
        // The path "x/.." resolves to the source folder, which is why x has to exist first. A
        // folder cannot be read as a file, so this case ends in a refusal and no name is compared.
        // In the others, a space, a question mark, a colon and an asterisk each become one
        // underscore.
        std::string path = c.given == ".." ? src.file("x/..") : sourceFile(c.given, "1");
        dialogs->answer(path);
        if (c.given == "..") {
            EXPECT_EQ(f.err("AddAssetAttachment", {no}), "无法读取附件文件");
            continue;
        }
        EXPECT_EQ(f.ok("AddAssetAttachment", {no})["fileName"], c.stored) << c.given;
    }
}

TEST_F(Attachments, NamesThatWouldShowOtherwiseAreRefusedAndHiddenOnesShown) {
    std::string no = addAsset();
    struct Case {
        // An empty error marks a name that is accepted, with the form it is stored under. The
        // first name shows the danger: U+202E turns the text after it around, so a file ending in
        // "fdp.exe" is displayed as if it ended in "exe.pdf". Accepted names lose their leading
        // dots and have runs of dots reduced to one, while full-width brackets and the middle dot
        // stay.
        std::string given, stored, error;
    } cases[] = {
        {"发票\u202Efdp.exe", "", "文件名不能包含双向控制字符"},
        {"发票\u2066.pdf", "", "文件名不能包含双向控制字符"},
        {"发\u200B票.pdf", "", "文件名不能包含不可见字符"},
        {"发票\xff.pdf", "", "文件名不是有效的 UTF-8 文本"},
        // A save dialog proposes the stored name and refuses a leading dot and "..".
        {".bashrc", "bashrc", ""},
        {"..合同.pdf", "合同.pdf", ""},
        {"合同..v2...pdf", "合同.v2.pdf", ""},
        {"发票（2025）·一.pdf", "发票（2025）·一.pdf", ""},
    };
    std::vector<std::string> stored;
    for (const auto& c : cases) {
        dialogs->answer(sourceFile(c.given, "1"));
        if (!c.error.empty()) {
            EXPECT_EQ(f.err("AddAssetAttachment", {no}), c.error) << c.given;
            continue;
        }
        Json added = f.ok("AddAssetAttachment", {no});
        EXPECT_EQ(added["fileName"], c.stored) << c.given;
        // Cancelling ends the save without writing a copy, yet the dialog has by then been given
        // its default name, which is what the next check reads.
        dialogs->cancel();
        // The id is already a Json value, so the array is spelled out; braces alone could copy the
        // value instead of wrapping it.
        EXPECT_EQ(f.err("SaveAssetAttachment", Json::array({added["id"]})), "已取消操作");
        EXPECT_EQ(dialogs->calls().back().defaultName, c.stored) << c.given;
        stored.push_back(no + "/20250310093005_" + c.stored);
    }
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT file_name FROM asset_attachment ORDER BY id"),
              (tbtest::Rows{{"bashrc"}, {"合同.pdf"}, {"合同.v2.pdf"}, {"发票（2025）·一.pdf"}}));
    // The names were gathered in the order of the cases, whereas filesUnder() sorts, so both sides
    // need the same order before they are compared.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(filesUnder(f.dataDir() + "/attachments"), stored);
}

TEST_F(Attachments, RefusalsWriteNothing) {
    std::string no = addAsset();
    // One byte over the limit: 20 × 1,048,576 + 1 = 20,971,521.
    std::string big = sourceFile("big.bin", std::string((20u << 20) + 1, 'x'));
    std::string limit = sourceFile("limit.bin", std::string(20u << 20, 'y'));
    // Counted after the asset is saved, so that only rows added by the refused calls could change
    // it.
    auto logs = f.logRows().size();
    dialogs->answer(big);
    EXPECT_EQ(f.err("AddAssetAttachment", {no}), "附件不能超过 20MB");
    // This file is within the limit, so the unknown asset number is the only ground for refusal.
    // The same file is attached at the end, which rules out the file as the cause.
    dialogs->answer(limit);
    EXPECT_EQ(f.err("AddAssetAttachment", {"ZC-2025-9999"}), "资产不存在");
    dialogs->cancel();
    EXPECT_EQ(f.err("AddAssetAttachment", {no}), "已取消操作");
    dialogs->answer(src.file("missing.pdf"));
    EXPECT_EQ(f.err("AddAssetAttachment", {no}), "无法读取附件文件");
    EXPECT_EQ(filesUnder(f.dataDir() + "/attachments"), std::vector<std::string>{});
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset_attachment"), "0");
    EXPECT_EQ(f.logRows().size(), logs);
    // Exactly 20 MiB is accepted.
    EXPECT_EQ(attach(no, limit)["size"], 20 << 20);
}

// A row that cannot be stored takes its file with it: nothing is left in the folder that no
// row names.
TEST_F(Attachments, AFileWhoseRowFailsToCommitIsRemoved) {
    std::string no = addAsset();
    // RAISE(ABORT) makes the insert itself fail, and its text comes back as the error of the call.
    // The source file is readable and small, so the call gets past its checks on the file and
    // fails at the row.
    tbtest::execSql(f.store(), "CREATE TRIGGER refuse BEFORE INSERT ON asset_attachment "
                               "BEGIN SELECT RAISE(ABORT, '附件登记被拒绝'); END");
    dialogs->answer(sourceFile("发票.pdf", std::string(5000, 'p')));
    EXPECT_EQ(f.err("AddAssetAttachment", {no}), "附件登记被拒绝");
    EXPECT_EQ(filesUnder(f.dataDir() + "/attachments"), std::vector<std::string>{});
    EXPECT_EQ(tbtest::queryText(f.store(), "SELECT COUNT(*) FROM asset_attachment"), "0");
}

// The bytes this process has read so far, by any call.
std::uint64_t bytesReadSoFar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Each line of this file is a name with a colon followed by a number, so the pairs can be read
    // until the wanted one turns up. If it is absent the test is marked as failed, because a plain
    // 0 would make the later comparison pass without measuring anything.
    while (in >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Its size alone refuses a file above the limit: none of it is read.
TEST_F(Attachments, AFileAboveTheLimitIsRefusedUnread) {
    std::string no = addAsset();
    const std::string big = src.file("扫描件.pdf");
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, (20u << 20) + 1);  // sparse: its size costs no disk
    dialogs->answer(big);
    const std::uint64_t before = bytesReadSoFar();
    EXPECT_EQ(f.err("AddAssetAttachment", {no}), "附件不能超过 20MB");
    // The allowance of 1 MiB covers what the call reads besides the file, such as database pages
    // and the counter file itself. Reading the attachment would add over 20 MiB and go far beyond
    // it.
    EXPECT_LT(bytesReadSoFar() - before, 1u << 20);
}

TEST_F(Attachments, SaveWritesACopyUnderTheChosenName) {
    std::string no = addAsset();
    std::int64_t id = attach(no, sourceFile("合同.docx", "contract bytes"))["id"];
    tbtest::TempDir out;
    dialogs->answer(out.file("副本.docx"));
    // The call answers with the path chosen in the dialog. The new name differs from the stored
    // one, so the checks below can tell the proposed name from the chosen one.
    EXPECT_EQ(f.ok("SaveAssetAttachment", {id}), out.file("副本.docx"));
    auto calls = dialogs->calls();
    EXPECT_EQ(calls.back().kind, "save");
    EXPECT_EQ(calls.back().defaultName, "合同.docx");
    EXPECT_EQ(readFile(out.file("副本.docx")), "contract bytes");
    // The copy is alone in its folder: no working file is left next to it.
    EXPECT_EQ(filesUnder(out.path()), std::vector<std::string>{"副本.docx"});
    EXPECT_EQ(f.logRows()[0]["action"], "导出附件");
    EXPECT_EQ(f.logRows()[0]["target"], no + " 合同.docx");
    EXPECT_EQ(f.err("SaveAssetAttachment", {999}), "附件不存在");
}

// Another user of a shared folder may plant a link at the name the copy goes to, or beside
// it: the file it points to is never written.
TEST_F(Attachments, SavingIntoASharedFolderFollowsNoLinkPlantedThere) {
    std::string no = addAsset();
    std::int64_t id = attach(no, sourceFile("合同.docx", "contract bytes"))["id"];
    // The first link sits beside the target under a name a working file might use, the second at
    // the target itself. Each round has fresh folders, so neither link affects the other.
    for (const std::string planted : {"副本.docx.part", "副本.docx"}) {
        tbtest::TempDir shared, victim;
        const std::string theirs = victim.file("论文.docx");
        std::ofstream(theirs) << "victim bytes";
        ASSERT_EQ(::symlink(theirs.c_str(), shared.file(planted).c_str()), 0);
        dialogs->answer(shared.file("副本.docx"));
        EXPECT_EQ(f.ok("SaveAssetAttachment", {id}), shared.file("副本.docx")) << planted;
        EXPECT_EQ(readFile(theirs), "victim bytes") << planted;
        // symlink_status looks at the entry itself and not at what it points to. The check holds
        // only if the planted link has been replaced by a real file, which a write through the
        // link would not do.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared.file("副本.docx")))) << planted;
        EXPECT_EQ(readFile(shared.file("副本.docx")), "contract bytes") << planted;
        // Nothing of the copy's own is left beside it.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(shared.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = {"副本.docx"};
        // A link beside the target belongs to someone else and stays. One at the target has become
        // the copy, so only one name is expected then. The shorter name sorts first, which keeps
        // this list in order.
        if (planted != "副本.docx") want.push_back(planted);
        EXPECT_EQ(names, want) << planted;
    }
}

TEST_F(Attachments, ReadsStayInsideTheAttachmentsFolder) {
    std::string no = addAsset();
    std::string outside = sourceFile("secret.txt", "secret");
    std::int64_t id = attach(no, sourceFile("a.txt", "a"))["id"];
    struct Case {
        std::string path;
    } cases[] = {{outside}, {f.dataDir() + "/attachments/../tallowbrook.db"}, {f.dataDir() + "/attachments"}};
    for (const auto& c : cases) {
        // The path is changed directly in the database, inside a write transaction that must be
        // committed before the call so that the call sees it.
        auto w = f.store().Write();
        ASSERT_TRUE(w.begun().ok());
        auto st = f.store().Database().prepare("UPDATE asset_attachment SET file_path = ? WHERE id = ?");
        ASSERT_TRUE(st.ok());
        st->bindAll(c.path, id);
        ASSERT_TRUE(st->run().ok());
        ASSERT_TRUE(w.commit().ok());
        // The answer is the same as for an id that does not exist. No dialog answer is queued
        // here, as the path is judged before a dialog would open.
        EXPECT_EQ(f.err("SaveAssetAttachment", {id}), "附件不存在") << c.path;
    }
    EXPECT_TRUE(dialogs->calls().size() == 1u);  // the upload's alone
    // Deleting such a row leaves the file it names alone.
    f.ok("DeleteAssetAttachment", {id});
    EXPECT_EQ(readFile(outside), "secret");
}

TEST_F(Attachments, DeletingNeedsAnAdministratorAndRemovesTheFile) {
    std::string no = addAsset();
    std::int64_t id = attach(no, sourceFile("a.txt", "a"))["id"];
    // The operator's login takes the place of the administrator's, so the administrator has to log
    // in again before the delete can succeed.
    f.loginOperator();
    EXPECT_EQ(f.err("DeleteAssetAttachment", {id}), "无权限执行该操作，仅管理员可操作");
    f.ok("Login", {"admin", "Admin123"});
    f.ok("DeleteAssetAttachment", {id});
    EXPECT_EQ(filesUnder(f.dataDir() + "/attachments"), std::vector<std::string>{});
    EXPECT_EQ(f.ok("ListAssetAttachments", {no}), Json::array());
    EXPECT_EQ(f.logRows()[0]["action"], "删除附件");
    // The row went with the file, so a second delete finds nothing and reports that instead of
    // succeeding quietly.
    EXPECT_EQ(f.err("DeleteAssetAttachment", {id}), "附件不存在");
}

TEST_F(Attachments, GoWithTheirAsset) {
    std::string no = addAsset(), other = addAsset();
    attach(no, sourceFile("a.txt", "a"));
    attach(no, sourceFile("b.txt", "b"));
    attach(other, sourceFile("c.txt", "c"));
    f.ok("DeleteAsset", {no});
    // The other asset's file was stored under the same time stamp, so only its folder and row tell
    // it apart from those removed.
    EXPECT_EQ(filesUnder(f.dataDir() + "/attachments"),
              (std::vector<std::string>{other + "/20250310093005_c.txt"}));
    EXPECT_EQ(tbtest::queryRows(f.store(), "SELECT asset_no FROM asset_attachment"),
              (tbtest::Rows{{other}}));
}

}  // namespace
