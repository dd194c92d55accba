#include "excelio/xlsx_reader.h"

#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "base/bounded_queue.h"
#include "excelio/xlsx_archive.h"
#include "excelio/xlsx_parts.h"
#include "excelio/xlsx_sheet.h"

namespace excelio {

struct XlsxReader::Impl {
    std::unique_ptr<Archive> zip;
    XlsxLimits lim;
    Package pkg;
    std::unique_ptr<CellFormats> formats;  // over pkg
    bool reading = false;                  // a sheet is being streamed
};

namespace {

// Rows passed from the thread that reads them to the caller's, a batch at a time. Batches
// come back once consumed, so the rows' strings keep their room.
struct RowItem {
    SheetRow row;
    std::vector<PendingRender> renders;
};
using RowBatch = std::vector<RowItem>;

constexpr std::size_t kBatch = 512;
constexpr std::size_t kInFlight = 16;
// The cell texts of the batches waiting for the caller, at most; a batch is passed on once
// its texts reach kBatchBytes, however few its rows.
constexpr std::size_t kInFlightBytes = 64u << 20;
constexpr std::size_t kBatchBytes = 4u << 20;

}  // namespace

XlsxReader::XlsxReader(std::unique_ptr<Impl> impl) : p_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs in order to delete it.
XlsxReader::~XlsxReader() = default;

base::Result<std::unique_ptr<XlsxReader>> XlsxReader::open(const std::string& path, const XlsxLimits& limits) {
    auto impl = std::make_unique<Impl>();
    TB_ASSIGN_OR_RETURN(impl->zip, Archive::open(path, limits));
    impl->lim = limits;
    TB_ASSIGN_OR_RETURN(impl->pkg, readPackage(*impl->zip, limits));
    impl->formats = std::make_unique<CellFormats>(impl->pkg);
    return std::unique_ptr<XlsxReader>(new XlsxReader(std::move(impl)));
}

const std::vector<SheetInfo>& XlsxReader::sheets() const { return p_->pkg.sheets; }

// Exact, case-sensitive match; the first sheet of that name wins, and null means none. The pointer
// is into the reader's own list, so it must not outlive the reader.
const SheetInfo* XlsxReader::sheetNamed(const std::string& name) const {
    for (const SheetInfo& s : p_->pkg.sheets)
        if (s.name == name) return &s;
    return nullptr;
}

const SheetInfo* XlsxReader::sheetAt(std::size_t index) const {
    return index < p_->pkg.sheets.size() ? &p_->pkg.sheets[index] : nullptr;
}

bool XlsxReader::date1904() const { return p_->pkg.date1904; }

base::Status XlsxReader::forEachRow(const SheetInfo& s, const std::function<bool(SheetRow&)>& onRow,
                                    std::vector<CellRange>* merges) {
    const auto& list = p_->pkg.sheets;
    std::less<const SheetInfo*> before;  // well defined for pointers into other objects too
    if (!list.empty() && !before(&s, &list.front()) && !before(&list.back(), &s)) {
        const std::string& problem = p_->pkg.problems[static_cast<std::size_t>(&s - &list.front())];
        if (!problem.empty()) return base::Error(problem);
    }
    if (s.part.empty()) return base::Error("工作表 " + shown(s.name) + " 的数据位置缺失");
    if (p_->reading) return base::Error("同一工作簿一次只能读取一张工作表");
    p_->reading = true;
    struct Reading {
        bool& flag;
        ~Reading() { flag = false; }
    } reading{p_->reading};
    if (merges) merges->clear();

    // The sheet is inflated, scanned and turned into texts on a second thread while this one
    // hands the rows to onRow, a batch at a time.
    base::BoundedQueue<RowBatch> pipe(kInFlight, kInFlightBytes);
    base::Status result;
    std::exception_ptr thrown;
    SheetScan how{p_->pkg, *p_->formats, p_->lim, nullptr, merges, true};
    auto work = [&] {
        try {
            RowBatch batch;
            std::size_t n = 0, bytes = 0;
            how.onRow = [&](SheetRow& r, std::vector<PendingRender>& renders) {
                // The row takes the place of one already consumed, whose strings it reuses.
                if (n == batch.size()) batch.emplace_back();
                std::swap(batch[n].row, r);
                std::swap(batch[n].renders, renders);
                for (const std::string& c : batch[n].row.cells) bytes += c.size();
                if (++n < kBatch && bytes < kBatchBytes) return true;
                batch.resize(n);  // a batch passed on early leaves its unused rows out
                n = 0;
                std::size_t cost = bytes;
                bytes = 0;
                if (!pipe.put(std::move(batch), cost)) return false;
                batch = pipe.reuse();
                return true;
            };
            result = scanSheet(*p_->zip, s.part, how);
            if (n > 0) {
                batch.resize(n);
                pipe.put(std::move(batch), bytes);
            }
        } catch (...) {
            thrown = std::current_exception();
        }
        pipe.finish();
    };
    std::thread worker;
    try {
        worker = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: all on this one.
        how.deferRender = false;
        how.onRow = [&](SheetRow& r, std::vector<PendingRender>&) { return onRow(r); };
        return scanSheet(*p_->zip, s.part, how);
    }
    struct Join {
        base::BoundedQueue<RowBatch>& pipe;
        std::thread& t;
        ~Join() {
            pipe.stop();
            if (t.joinable()) t.join();
        }
    } join{pipe, worker};
    bool stopped = false;
    std::optional<base::Error> failed;
    RowBatch batch;
    const bool date1904 = p_->pkg.date1904;
    while (!stopped) {
        if (!batch.empty()) pipe.giveBack(std::move(batch));
        batch.clear();
        if (!pipe.take(batch)) break;
        for (RowItem& item : batch) {
            if (!applyRenders(item.row, item.renders, date1904, p_->lim)) {
                failed = cellTooLong();
                stopped = true;
                break;
            }
            if (!onRow(item.row)) {
                stopped = true;
                break;
            }
        }
    }
    pipe.stop();
    worker.join();
    if (thrown) std::rethrow_exception(thrown);
    if (failed) return *failed;
    return stopped ? base::okStatus() : result;
}

base::Result<SheetContents> XlsxReader::readSheet(const SheetInfo& s) {
    SheetContents out;
    std::size_t cells = 0;
    bool tooMany = false;
    auto st = forEachRow(
        s,
        [&](SheetRow& row) {
            // The extra one per row makes empty rows count as well: a row of 3 cells adds 4.
            cells += row.cells.size() + 1;
            if (cells > p_->lim.maxStoredCells) {
                tooMany = true;
                return false;
            }
            out.rows.push_back(std::move(row));
            return true;
        },
        &out.merges);
    TB_TRY(st);
    // The callback can only say stop, so tooMany carries the reason and turns the early end into
    // an error.
    if (tooMany) return base::Error("工作表内容过多，已拒绝读取");
    return out;
}

}  // namespace excelio
