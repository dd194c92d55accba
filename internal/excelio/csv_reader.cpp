/*
 * Loads a CSV file whole, brings it to UTF-8, and walks that text record by record. Size, content
 * and encoding are settled in open, so forEachRow only parses text already known to be UTF-8. The
 * walk changes nothing in the reader and starts from the first byte on every call. It fills one
 * SheetRow over and over, so a callback has to copy or move out what it wants to keep.
 */
#include "excelio/csv_reader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "excelio/xlsx_parts.h"

namespace excelio {
namespace {

// GB18030 to UTF-8; nothing when the bytes are not GB18030.
std::optional<std::string> fromGb18030(const std::string& in) {
    // iconv_open takes the target encoding first, the source second.
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A character of GB18030 takes at most half as many bytes again in UTF-8.
    std::string out(in.size() + in.size() / 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    // Kept as an offset, not a pointer, because growing `out` may move its buffer.
    std::size_t done = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) continue;
        // The converted part is already written and `src` stands after it, so the next round goes
        // on from there.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: a byte sequence GB18030 does not have, or cut short
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

base::Result<std::unique_ptr<CsvReader>> CsvReader::open(const std::string& path, const XlsxLimits& limits) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return base::wrap("无法打开文件", base::pathError(path, errno));
    const std::streamoff size = in.tellg();
    if (size < 0) return base::Error("无法读取文件");
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(size) > limits.maxPartBytes)
        return base::Error(base::format("文件超过 %llu MB，已拒绝读取",
                                        static_cast<unsigned long long>(limits.maxPartBytes >> 20)));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return base::Error("无法读取文件");
    // NUL is valid UTF-8, so the encoding check below would let it through.
    if (bytes.find('\0') != std::string::npos) return base::Error("文件不是文本格式的 CSV 文件");
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    // UTF-8 is tried first: many UTF-8 byte sequences also decode as GB18030, but into wrong
    // characters.
    if (!base::utf8::valid(bytes)) {
        auto text = fromGb18030(bytes);
        if (!text) return base::Error("文件编码无法识别，请另存为 UTF-8 或 GB18030 编码的 CSV 文件");
        bytes = std::move(*text);
    }
    return std::unique_ptr<CsvReader>(new CsvReader(std::move(bytes), limits));
}

base::Status CsvReader::forEachRow(const std::function<bool(SheetRow&)>& onRow) const {
    const std::string& t = text_;
    const std::size_t n = t.size();
    std::size_t i = 0;
    SheetRow row;
    std::string cell;
    int number = 0;
    // With kept cells, a field is gathered only as far as can be kept, and fields past the
    // kept columns only scanned over.
    const std::size_t keepBytes = lim_.keptCellBytes > 0 ? lim_.keptCellBytes + 4 : SIZE_MAX;
    std::size_t fieldBytes = 0;
    // `fieldBytes` counts the whole field even when `cell` has stopped growing, so the length
    // limit still sees its true size.
    auto gather = [&](std::size_t from, std::size_t count) {
        fieldBytes += count;
        if (cell.size() < keepBytes) cell.append(t, from, std::min(count, keepBytes - cell.size()));
    };
    while (i < n) {
        // With maxRows 3 the fourth record is refused, after three have already gone to onRow.
        if (static_cast<std::size_t>(++number) > lim_.maxRows)
            return base::Error(base::format("工作表行数超过 %zu 行上限，已拒绝读取", lim_.maxRows));
        row.number = number;
        row.cells.clear();
        row.cut.clear();
        const int firstLine = number;
        // One record: fields up to an unquoted line break or the end of the text.
        bool endOfRecord = false;
        while (!endOfRecord) {
            cell.clear();
            fieldBytes = 0;
            // A quote opens a quoted part only as the field's first byte; in ab"c it is plain
            // text.
            if (i < n && t[i] == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    std::size_t q = t.find('"', i);
                    if (q == std::string::npos) break;
                    gather(i, q - i);
                    // A doubled quote stands for one: "a""b" gathers a, then one quote, then b.
                    if (q + 1 < n && t[q + 1] == '"') {
                        gather(q, 1);
                        i = q + 2;
                        continue;
                    }
                    i = q + 1;
                    closed = true;
                    break;
                }
                if (!closed)
                    return base::Error(base::format("CSV 文件第 %d 行的引号没有闭合，文件可能不完整", firstLine));
            }
            // Unquoted text, or what follows a closing quote, up to the field's end.
            std::size_t e = t.find_first_of(",\r\n", i);
            if (e == std::string::npos) e = n;
            // Appends to the quoted part, so "ab"c becomes abc.
            gather(i, e - i);
            i = e;
            // Applies to columns that are not kept as well.
            if (fieldBytes > lim_.maxCellBytes) return cellTooLong();
            if (lim_.keptColumns == 0 || row.cells.size() < lim_.keptColumns) {
                row.cells.emplace_back();
                if (assignCellStart(row.cells.back(), cell, lim_))
                    row.cut.push_back(static_cast<int>(row.cells.size() - 1));
            }
            if (i >= n) {
                endOfRecord = true;
            } else if (t[i] == ',') {
                // After a comma at the end of the text the loop runs once more and adds an empty
                // last field.
                ++i;
            } else {
                // CR LF counts as one break; a lone CR or LF ends the record too.
                if (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') ++i;
                ++i;
                endOfRecord = true;
            }
        }
        while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
        // A blank line arrives here as a row without cells and still uses up a number.
        if (!onRow(row)) return base::okStatus();
    }
    return base::okStatus();
}

}  // namespace excelio
