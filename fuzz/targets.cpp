/*
 * Holds the bodies of the fuzz targets, each of which feeds one input to the program and checks
 * properties that must hold whether the input is accepted or refused. A broken property goes
 * through require, which aborts so that the fuzzer keeps the input. The workbook and backup
 * targets hand the bytes over as files, in memory or in a scratch folder shared by the whole
 * process, while the data-URL target works on the text directly. The argument target calls the
 * registered operations on a single logged-in application that lives as long as the process, so
 * what one input stores is still there for the next.
 */
#include "targets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/registry.h"
#include "core/backup/backup_archive.h"
#include "core/ledger/images.h"
#include "excelio/asset_import.h"
#include "excelio/xlsx_reader.h"
#include "base/base64.h"
#include "shell/bridge.h"

namespace tbfuzz {
namespace {

// Unlike assert, this also works in builds with NDEBUG. The abort is what libFuzzer reports as a
// crash.
void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken property: %s\n", what);
    std::abort();
}

// The bytes in an anonymous in-memory file, named by its /proc path.
struct MemoryFile {
    // Owns the descriptor and closes it when destroyed, so an object must not be copied and its
    // path is good only while it lives. Empty input skips the loop and leaves an empty file.
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        fd = memfd_create("workbook", MFD_CLOEXEC);
        require(fd >= 0, "memfd_create");
        std::size_t off = 0;
        while (off < size) {
            // A write may take fewer bytes than asked, so the loop goes on from the offset
            // reached. A result of 0 or an error aborts, which also keeps the loop from running
            // forever.
            ssize_t n = write(fd, data + off, size - off);
            require(n > 0, "write to the memory file");
            off += static_cast<std::size_t>(n);
        }
        // Opening this path gives a new file position at the start, although the writes left fd's
        // own position at the end.
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { close(fd); }
    int fd = -1;
    std::string path;
};

// A folder of this process's own, made once and removed at exit.
const std::string& scratchFolder() {
    static const std::string* dir = [] {
        // Static because the exit handler, a lambda without captures, still needs the name when
        // the process ends.
        static char tmpl[] = "/tmp/tallowbrook-fuzz-XXXXXX";
        require(mkdtemp(tmpl) != nullptr, "mkdtemp");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
        // Never freed, so the reference stays valid for code that runs during exit.
        return new std::string(tmpl);
    }();
    return *dir;
}

// The import's parse of the file, which picks its reader by the name's extension.
void parseAsImport(const std::string& path) {
    auto parsed = excelio::ParseAssetWorkbook(path);
    if (parsed) {
        // Accepted and refused rows count together against the limit.
        require(parsed->inputs.size() + parsed->errors.size() <= excelio::kMaxImportRows, "row limit");
        for (const auto& in : parsed->inputs) require(in.row >= 1, "inputs carry their row");
        for (const auto& e : parsed->errors) require(e.row >= 1 && !e.reason.empty(), "errors carry row and reason");
    } else {
        require(!parsed.error().text().empty(), "a parse error has a text");
    }
}

}  // namespace

// Runs the bytes through the reader with reduced limits, then through the import under three
// names.
int workbook(const std::uint8_t* data, std::size_t size) {
    MemoryFile file(data, size);
    excelio::XlsxLimits lim;
    // 8 MiB for a part and 32 MiB in total, so that a small input that unpacks to a huge one
    // cannot stall the run.
    lim.maxPartBytes = 8u << 20;
    lim.maxTotalBytes = 32u << 20;
    lim.maxRows = 100000;
    lim.maxSharedStrings = 100000;
    auto book = excelio::XlsxReader::open(file.path, lim);
    if (book) {
        for (const auto& sheet : (*book)->sheets()) {
            std::size_t rows = 0;
            auto st = (*book)->forEachRow(sheet, [&](excelio::SheetRow& r) {
                // 1048576 rows and 16384 columns are the size of an .xlsx sheet.
                require(r.number >= 1 && r.number <= 1048576, "row number within the sheet");
                require(r.cells.size() <= 16384, "cells within the sheet");
                // True for the first 19999 rows and false at the 20000th, which bounds the time
                // spent on one sheet.
                return ++rows < 20000;
            });
            if (!st) require(!st.error().text().empty(), "a sheet error has a text");
        }
    } else {
        require(!book.error().text().empty(), "an open error has a text");
    }
    parseAsImport(file.path);
    // The same bytes as an old-format workbook and as comma-separated text.
    for (const char* name : {"/book.xls", "/book.csv"}) {
        const std::string path = scratchFolder() + name;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            require(out.good(), "write the scratch copy");
        }
        parseAsImport(path);
    }
    return 0;
}

int dataUrl(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto bytes = core::decodeImageDataUrl(text, "p.png");
    if (!bytes) {
        const std::string& e = bytes.error().text();
        require(e == "图片数据格式不正确" || e == "图片数据解析失败" || e == "图片 p.png 超过 5MB，请压缩后再上传",
                "one of the three data-URL errors");
        return 0;
    }
    require(bytes->size() <= core::kMaxImageBytes, "size bound");
    // The type in front need not match the original image, as only the decoded bytes are compared.
    auto again = core::decodeImageDataUrl("data:image/png;base64," + base::base64Encode(*bytes), "p.png");
    require(again && *again == *bytes, "encoding the bytes back decodes to the same bytes");
    return 0;
}

int backupArchive(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFolder() + "/archive.zip";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(out.good(), "write the scratch archive");
    }
    // rfind with position 0 tests for a prefix: the message must begin with this text.
    auto refusedAsInvalid = [](const base::Error& e) { return e.text().rfind("备份文件无效：", 0) == 0; };
    auto listed = core::readManifest(path);
    if (!listed) require(refusedAsInvalid(listed.error()), "a listing refuses as an invalid backup");
    const std::string work = scratchFolder() + "/work";
    std::error_code ec;
    // Clears what the previous input extracted; otherwise its files would be taken for this one's
    // in the last check.
    std::filesystem::remove_all(work, ec);
    std::filesystem::create_directories(work);
    auto checked = core::verifyArchive(path, work, core::Extract::Database);
    if (!checked) {
        require(refusedAsInvalid(checked.error()), "a check refuses as an invalid backup");
    } else {
        // Holds in one direction only: an archive can be listed and still fail the full check.
        require(listed.ok(), "an archive that checks can be listed");
        bool hasDb = false;
        for (const auto& f : checked->files) hasDb = hasDb || f.path == core::kDbEntry;
        require(hasDb, "a checked archive holds the database");
    }
    // Only the database (and SQLite's files beside it) is written, and only in the work folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(work, ec)) {
        const std::string name = e.path().filename().string();
        require(e.path().parent_path() == work && name.rfind(core::kDbEntry, 0) == 0, "nothing but the database extracted");
    }
    return 0;
}

namespace {

struct World {
    app::App app;
    app::Registry reg;
    std::vector<std::string> names;
};

// Created once per process: a store in a scratch folder, an administrator logged in.
World& world() {
    static World* w = [] {
        auto* w = new World();
        const std::string data = scratchFolder() + "/data";
        std::filesystem::create_directories(data);
        // Has to come before startup, after which the store must be open.
        setenv("TALLOWBROOK_DATA_DIR", data.c_str(), 1);
        app::registerAll(w->reg, w->app);
        w->app.startup(std::make_shared<app::ShellContext>());
        require(w->app.store() != nullptr, "the scratch store opens");
        // The answer is not looked at here; the login that follows fails if the account is not
        // there.
        w->reg.call("CreateFirstAdmin", core::Json::array({"admin", "管理员甲", "Admin123"}));
        require(w->reg.call("Login", core::Json::array({"admin", "Admin123"}))["ok"] == true, "login");
        // Operations that end the session or spend a bcrypt round on every input stay out.
        for (const auto& n : w->reg.names()) {
            // A head that names one of these finds no match in arguments() and goes to another
            // operation by its hash.
            if (n == "Logout" || n == "Login" || n == "CreateFirstAdmin" || n == "CreateUser" ||
                n == "ResetUserPassword" || n == "ChangePassword")
                continue;
            w->names.push_back(n);
        }
        return w;
    }();
    return *w;
}

}  // namespace

int arguments(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // "Name\nbody": a known name is taken as it is, any other picks an operation by its hash,
    // so recorded inputs keep their operation however the list of operations grows.
    std::size_t nl = text.find('\n');
    // Without a newline the whole input is the head and the body is empty, which calls the
    // operation with an empty array. "GetAsset\n[\"ZC-2024-0001\"]" splits into the name GetAsset
    // and an array of one argument.
    std::string_view head = nl == std::string_view::npos ? text : text.substr(0, nl);
    std::string_view body = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::string name;
    for (const auto& n : w.names)
        if (n == head) name = n;
    if (name.empty()) name = w.names[std::hash<std::string_view>{}(head) % w.names.size()];
    core::Json args = body.empty() ? core::Json::array() : shell::parsePageJson(body);
    if (args.is_discarded()) return 0;  // the shells answer the argument error themselves
    core::Json answer = w.reg.call(name, args);
    require(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean(), "an answer with ok");
    if (answer["ok"] == false) require(answer["error"].is_string(), "an error text");
    // dump throws on invalid UTF-8 by default, and the handler turns that into a broken property.
    try {
        (void)answer.dump();  // strict: the answer must be valid UTF-8 to reach the page
    } catch (const std::exception&) {
        require(false, "the answer can be written as JSON");
    }
    return 0;
}

}  // namespace tbfuzz
