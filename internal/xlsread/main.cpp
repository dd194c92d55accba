// tallowbrook-xls: reads one legacy Excel workbook through FreeXL and writes what it finds to
// standard output (excelio/xls_protocol.h). FreeXL's parser can be driven out of bounds by a
// hostile file; here that costs this short-lived process only, never the program's data: the
// workbook is opened first, then the process confines itself (xlsread/confine.h) and parses.
//   tallowbrook-xls info FILE                 the worksheet count, or why the file is refused
//   tallowbrook-xls rows FILE SHEET MAXROWS MAXCELL
//                                             the worksheet's rows, or why they cannot be read;
//                                             of a longer text only its first MAXCELL bytes
#include <fcntl.h>
#include <freexl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "excelio/xls_protocol.h"
#include "xlsread/confine.h"

namespace {

namespace proto = excelio::xlsproto;

std::string out;
// The bytes of a text sent at most: the program keeps no more of a cell.
std::size_t maxCellBytes = 0;

// The workbook, opened before the process is confined.
int workbookFd = -1;
const char* workbookPath = nullptr;

// FreeXL converts a workbook's texts from its code page with iconv, whose converters are
// libraries loaded on first use; every one FreeXL may ask for is loaded before the process can
// open nothing, and kept open so that it stays loaded.
constexpr const char* kCodePages[] = {
    "UTF-16LE", "CP437",  "CP720",  "CP737",  "CP775",  "CP850",  "CP852",  "CP855",  "CP857",
    "CP858",    "CP860",  "CP861",  "CP862",  "CP863",  "CP864",  "CP865",  "CP866",  "CP869",
    "CP874",    "CP932",  "CP936",  "CP949",  "CP950",  "CP1250", "CP1251", "CP1252", "CP1253",
    "CP1254",   "CP1255", "CP1256", "CP1257", "CP1258", "CP1361"};
iconv_t converters[std::size(kCodePages)];

void loadConverters() {
    for (std::size_t i = 0; i < std::size(kCodePages); ++i) converters[i] = iconv_open("UTF-8", kCodePages[i]);
}

// Opens the workbook and confines the process; false when either fails.
bool openConfined(const char* path) {
    workbookFd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (workbookFd < 0) return false;
    workbookPath = path;
    loadConverters();
    return xlsread::confine();
}

void flush() {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(3);  // the program stopped reading
        done += static_cast<std::size_t>(n);
    }
    out.clear();
}

int fail(proto::Failure f, std::uint32_t row = 0) {
    proto::putU8(out, proto::kError);
    proto::putU8(out, f);
    proto::putU32(out, row);
    flush();
    return 0;
}

void putCell(std::string& to, const FreeXL_CellValue& v) {
    auto text = [&](proto::Cell kind) {
        const char* t = v.value.text_value ? v.value.text_value : "";
        const std::size_t n = std::min(std::strlen(t), maxCellBytes);
        proto::putU8(to, kind);
        proto::putU32(to, static_cast<std::uint32_t>(n));
        to.append(t, n);
    };
    switch (v.type) {
    case FREEXL_CELL_NULL: proto::putU8(to, proto::kCellNull); break;
    case FREEXL_CELL_INT:
        proto::putU8(to, proto::kCellInt);
        proto::putU64(to, static_cast<std::uint64_t>(static_cast<std::int64_t>(v.value.int_value)));
        break;
    case FREEXL_CELL_DOUBLE:
        proto::putU8(to, proto::kCellDouble);
        proto::putF64(to, v.value.double_value);
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME: text(proto::kCellText); break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: text(proto::kCellDate); break;
    default: proto::putU8(to, proto::kCellOther); break;
    }
}

int info(const char* path) {
    // The structure alone first: an encrypted workbook is refused before its cells are read.
    const void* h = nullptr;
    if (freexl_open_info(path, &h) != FREEXL_OK) {
        if (h) freexl_close(h);
        return fail(proto::kNotXls);
    }
    unsigned int password = 0;
    int rc = freexl_get_info(h, FREEXL_BIFF_PASSWORD, &password);
    freexl_close(h);
    if (rc == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED) return fail(proto::kEncrypted);
    h = nullptr;
    unsigned int sheets = 0;
    rc = freexl_open(path, &h) == FREEXL_OK ? freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &sheets) : FREEXL_FILE_NOT_FOUND;
    if (h) freexl_close(h);
    if (rc != FREEXL_OK) return fail(proto::kNotXls);
    proto::putU8(out, proto::kSheets);
    proto::putU32(out, sheets);
    flush();
    return 0;
}

int rowsOf(const void* h, unsigned long sheet, unsigned long maxRows) {
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || sheet >= count ||
        freexl_select_active_worksheet(h, static_cast<unsigned short>(sheet)) != FREEXL_OK)
        return fail(proto::kSheetUnreadable);
    unsigned int rowCount = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rowCount, &cols) != FREEXL_OK) return fail(proto::kSheetUnreadable);
    if (rowCount > maxRows) return fail(proto::kTooManyRows);
    std::string cells;
    for (unsigned int r = 0; r < rowCount; ++r) {
        cells.clear();
        // Null cells are sent only before a later cell of the row that has a value.
        unsigned short sent = 0, held = 0;
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) return fail(proto::kCellUnreadable, r);
            if (v.type == FREEXL_CELL_NULL) {
                ++held;
                continue;
            }
            for (; held > 0; --held, ++sent) proto::putU8(cells, proto::kCellNull);
            putCell(cells, v);
            ++sent;
        }
        if (sent == 0) continue;
        proto::putU8(out, proto::kRow);
        proto::putU32(out, r);
        proto::putU16(out, sent);
        out += cells;
        if (out.size() >= (1u << 20)) flush();
    }
    proto::putU8(out, proto::kEnd);
    flush();
    return 0;
}

int rows(const char* path, unsigned long sheet, unsigned long maxRows) {
    const void* h = nullptr;
    if (freexl_open(path, &h) != FREEXL_OK) {
        if (h) freexl_close(h);
        return fail(proto::kNotXls);
    }
    int rc = rowsOf(h, sheet, maxRows);
    freexl_close(h);
    return rc;
}

}  // namespace

// FreeXL opens its workbook by name, which the confined process cannot: each open of that name
// reads the descriptor opened before, from its start.
extern "C" FILE* fopen(const char* path, const char* mode) {
    if (workbookFd < 0 || path == nullptr || std::strcmp(path, workbookPath) != 0) {
        errno = EACCES;
        return nullptr;
    }
    const int fd = ::fcntl(workbookFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    FILE* f = ::lseek(fd, 0, SEEK_SET) == 0 ? ::fdopen(fd, mode) : nullptr;
    if (f == nullptr) ::close(fd);
    return f;
}

int main(int argc, char** argv) {
    // A crash leaves no core file with the workbook's contents behind.
    struct rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    const bool isInfo = argc == 3 && std::strcmp(argv[1], "info") == 0;
    const bool isRows = argc == 6 && std::strcmp(argv[1], "rows") == 0;
    // Unconfined, no byte of the workbook is parsed.
    if ((isInfo || isRows) && !openConfined(argv[2])) return fail(proto::kNotXls);
    if (isInfo) return info(argv[2]);
    if (isRows) {
        maxCellBytes = std::strtoul(argv[5], nullptr, 10);
        return rows(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
    }
    static const char usage[] = "usage: tallowbrook-xls info FILE | rows FILE SHEET MAXROWS MAXCELL\n";
    (void)!::write(STDERR_FILENO, usage, sizeof usage - 1);
    return 2;
}
