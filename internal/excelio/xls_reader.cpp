/*
 * Turns an .xls file into rows of display text by running a separate helper program and decoding
 * the records it prints. open() checks the file's type and size, then runs the helper with "info"
 * to learn the number of worksheets. forEachRow() starts a fresh run with "rows" on each call, so
 * no process is kept between calls. Both pull bytes through HelperRun; the records have no
 * separators, so one must be consumed in full before the next tag can be read. Output that ends
 * early or breaks the protocol becomes an error.
 */
#include "excelio/xls_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "base/errno_text.h"
#include "base/text.h"
#include "excelio/xls_protocol.h"
#include "excelio/xlsx_numfmt.h"
#include "excelio/xlsx_parts.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace excelio {
namespace {

namespace fs = std::filesystem;
namespace proto = xlsproto;

// A sentence for the user; the protocol's failure code of the same name has to be written
// proto::kNotXls here.
const char* const kNotXls = "文件不是有效的 xls 工作簿";
const char* const kSheetUnreadable = "工作表无法读取";

// Guards helperOverride, which setXlsHelperForTesting() may change while another thread looks for
// the helper.
std::mutex helperMu;
std::string helperOverride;

// Beside the program (the build tree), one folder up (the test programs' folder is below the
// program's) or in the program's library folder (installed: /usr/bin and /usr/lib/tallowbrook).
fs::path helperPath() {
    {
        std::lock_guard<std::mutex> g(helperMu);
        // The override is returned without the executable check made below, so a bad one shows up
        // as a start error, not as a missing component.
        if (!helperOverride.empty()) return platform::pathFromUtf8(helperOverride);
    }
    const fs::path dir = platform::executablePath().parent_path();
    if (dir.empty()) return {};
    const fs::path name = platform::pathFromUtf8(proto::kHelperName);
    for (const fs::path& p : {dir / name, dir.parent_path() / name, dir.parent_path() / "lib" / "tallowbrook" / name})
        if (platform::isExecutable(p)) return p;
    return {};
}

// One run of the helper: its standard output read with a deadline; stopped when dropped.
class HelperRun {
public:
    static base::Result<std::unique_ptr<HelperRun>> start(const std::vector<std::string>& args, unsigned seconds) {
        const fs::path exe = helperPath();
        if (exe.empty()) return base::Error("缺少读取 xls 文件的组件 tallowbrook-xls，请重新安装软件");
        int err = 0;
        auto process = platform::HelperProcess::start(exe, args, std::chrono::seconds(seconds), err);
        if (!process) return base::wrap("无法读取文件", base::pathError(platform::utf8(exe), err));
        return std::unique_ptr<HelperRun>(new HelperRun(std::move(process)));
    }

    // Exactly n bytes; false at the end of the output, on a read error or past the deadline.
    bool read(void* to, std::size_t n) {
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            // The buffer is used up: refill it and go round again. A request may span refills:
            // with 3 bytes left and 8 wanted, 3 are copied, then 5 from the next block.
            if (at_ == have_) {
                have_ = process_->read(buf_, sizeof buf_);
                at_ = 0;
                if (have_ == 0) return false;
                continue;
            }
            const std::size_t k = std::min(n, have_ - at_);
            std::memcpy(p, buf_ + at_, k);
            at_ += k;
            p += k;
            n -= k;
        }
        return true;
    }

    bool u8(std::uint8_t& v) { return read(&v, 1); }
    // Reads a little-endian field of 1 to 8 bytes; b has room for no more than 8.
    bool le(std::uint64_t& v, int bytes) {
        unsigned char b[8];
        if (!read(b, static_cast<std::size_t>(bytes))) return false;
        v = proto::getLE(b, bytes);
        return true;
    }

private:
    explicit HelperRun(std::unique_ptr<platform::HelperProcess> process) : process_(std::move(process)) {}

    std::unique_ptr<platform::HelperProcess> process_;
    char buf_[64 * 1024];
    std::size_t at_ = 0, have_ = 0;
};

// The helper's refusal as the sentence the reader answers.
base::Error failure(std::uint8_t code, std::uint64_t row, const XlsxLimits& lim) {
    switch (code) {
    case proto::kEncrypted: return base::Error("文件已加密，请在 Excel 中另存为未加密的文件后再导入");
    case proto::kSheetUnreadable: return base::Error(kSheetUnreadable);
    // The helper counts rows from 0 and the user from 1, so row 4 is reported as 第 5 行.
    case proto::kCellUnreadable: return base::Error(base::format("第 %llu 行的单元格无法读取", static_cast<unsigned long long>(row + 1)));
    case proto::kTooManyRows: return base::Error(base::format("工作表行数超过 %zu 行上限，已拒绝读取", lim.maxRows));
    // Also takes codes this program does not know, so an unexpected byte still gives a proper
    // refusal.
    default: return base::Error(kNotXls);
    }
}

// One cell as the text it shows; false for a type the reader does not know.
base::Result<bool> readCell(HelperRun& run, const XlsxLimits& lim, std::string& out) {
    const base::Error broken(kSheetUnreadable);
    std::uint8_t type = 0;
    std::uint64_t v = 0;
    if (!run.u8(type)) return broken;
    switch (type) {
    case proto::kCellNull: out.clear(); return true;
    case proto::kCellInt:
        if (!run.le(v, 8)) return broken;
        out = std::to_string(static_cast<std::int64_t>(v));
        return true;
    case proto::kCellDouble:
        if (!run.le(v, 8)) return broken;
        out = generalNumber(proto::asF64(v));
        return true;
    case proto::kCellText:
    case proto::kCellDate:
        if (!run.le(v, 4)) return broken;
        // The length comes from the helper, so it is checked before resize() can allocate up to 4
        // GB for it.
        if (v > lim.maxCellBytes) return cellTooLong();
        out.resize(static_cast<std::size_t>(v));
        if (!run.read(out.data(), out.size())) return broken;
        // Every date format reads YYYY-MM-DD, as in the XLSX reader.
        if (type == proto::kCellDate) out = out.substr(0, 10);
        return true;
    default: return false;
    }
}

}  // namespace

// An empty path brings back the search in helperPath().
void setXlsHelperForTesting(const std::string& path) {
    std::lock_guard<std::mutex> g(helperMu);
    helperOverride = path;
}

base::Result<std::unique_ptr<XlsReader>> XlsReader::open(const std::string& path, const XlsxLimits& limits) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return base::wrap("无法打开文件", base::pathError(path, errno));
    if (!S_ISREG(st.st_mode)) return base::Error(kNotXls);
    // Refuses an oversized file before a process is started for it. The shift by 20 turns bytes
    // into whole megabytes for the message.
    if (static_cast<std::uint64_t>(st.st_size) > limits.maxPartBytes)
        return base::Error(base::format("文件超过 %llu MB，已拒绝读取",
                                        static_cast<unsigned long long>(limits.maxPartBytes >> 20)));
    TB_ASSIGN_OR_RETURN(auto run, HelperRun::start({"info", path}, limits.maxXlsSeconds));
    std::uint8_t tag = 0;
    std::uint64_t sheets = 0, code = 0, row = 0;
    if (!run->u8(tag)) return base::Error(kNotXls);
    // A refusal is one byte of code and four of row index; both are read before failure() picks
    // the sentence.
    if (tag == proto::kError) {
        if (!run->le(code, 1) || !run->le(row, 4)) return base::Error(kNotXls);
        return failure(static_cast<std::uint8_t>(code), row, limits);
    }
    if (tag != proto::kSheets || !run->le(sheets, 4)) return base::Error(kNotXls);
    return std::unique_ptr<XlsReader>(new XlsReader(path, static_cast<std::size_t>(sheets), limits));
}

XlsReader::~XlsReader() = default;

base::Status XlsReader::forEachRow(std::size_t sheet, const std::function<bool(SheetRow&)>& onRow) {
    if (sheet >= sheets_) return base::Error(kSheetUnreadable);
    // The helper sends of a long text no more than can be kept, and a byte more to tell it is cut.
    const std::size_t sent = (lim_.keptCellBytes > 0 ? lim_.keptCellBytes : lim_.maxCellBytes) + 1;
    TB_ASSIGN_OR_RETURN(auto run, HelperRun::start({"rows", path_, std::to_string(sheet), std::to_string(lim_.maxRows),
                                                    std::to_string(sent)},
                                                   lim_.maxXlsSeconds));
    // One error for each way the output can break the protocol, including ending before kEnd. A
    // helper that dies or runs past its deadline is therefore not mistaken for a shorter sheet.
    const base::Error broken(kSheetUnreadable);
    SheetRow row;
    std::string text;
    // Starts below 0 so that row index 0 passes the order check.
    std::int64_t last = -1;
    for (;;) {
        std::uint8_t tag = 0;
        if (!run->u8(tag)) return broken;
        if (tag == proto::kEnd) return base::okStatus();
        std::uint64_t a = 0, b = 0;
        if (tag == proto::kError) {
            if (!run->le(a, 1) || !run->le(b, 4)) return broken;
            return failure(static_cast<std::uint8_t>(a), b, lim_);
        }
        if (tag != proto::kRow || !run->le(a, 4) || !run->le(b, 2)) return broken;
        // Rows come once each, in order, within the limit.
        if (static_cast<std::int64_t>(a) <= last || a >= lim_.maxRows) return broken;
        last = static_cast<std::int64_t>(a);
        row.number = static_cast<int>(a) + 1;
        row.cells.clear();
        // The same SheetRow is handed out each time, so its number, cells and cut list are set
        // anew for each record; onRow must copy or move out what it wants to keep.
        row.cut.clear();
        for (std::uint64_t c = 0; c < b; ++c) {
            TB_ASSIGN_OR_RETURN(bool known, readCell(*run, lim_, text));
            if (!known) return base::Error(base::format("第 %d 行的单元格无法读取", row.number));
            // Cells beyond the kept columns are dropped only after readCell() has consumed them;
            // skipping the read would leave their bytes to be taken for the next tag.
            if (lim_.keptColumns > 0 && row.cells.size() >= lim_.keptColumns) continue;
            row.cells.emplace_back();
            // cut lists the zero-based columns whose text assignCellStart() reports as shortened.
            if (assignCellStart(row.cells.back(), text, lim_)) row.cut.push_back(static_cast<int>(row.cells.size() - 1));
        }
        while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
        // Empty rows are passed over but keep their numbers, so onRow may see row 2 followed by
        // row 5.
        if (row.cells.empty()) continue;
        // Leaving here drops run, which stops a helper that may still be sending rows.
        if (!onRow(row)) return base::okStatus();
    }
}

}  // namespace excelio
