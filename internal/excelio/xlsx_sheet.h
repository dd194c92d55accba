// One worksheet's rows as the texts their cells display: shared strings looked up, numbers
// shown through their cell style's number format, booleans and dates as a spreadsheet shows
// them. Row and column numbers stay within the sheet's limits and each cell's text within the
// cell limit, or the read is refused with a Chinese sentence.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "excelio/xlsx_archive.h"
#include "excelio/xlsx_numfmt.h"
#include "excelio/xlsx_parts.h"
#include "excelio/xlsx_reader.h"

namespace excelio {

// Format codes longer than this read as General, as Excel itself allows no longer one.
constexpr std::size_t kMaxFormatCodeChars = 255;

// The number format of each cell style, parsed once per format the first time it is met.
class CellFormats {
public:
    explicit CellFormats(const Package& pkg) : pkg_(pkg) {}
    struct StyleFormat {
        const NumberFormat* format = nullptr;
        bool general = false;  // the General format: whole numbers show as written
    };
    const StyleFormat& of(int style);

private:
    const Package& pkg_;
    std::map<int, NumberFormat> cache_;  // by format id: no more entries than styles.xml names
    std::vector<StyleFormat> byStyle_;   // by style index, filled as styles are met
    StyleFormat outOfRange_;             // a style index styles.xml does not have
};

// A number whose text its format gives, left for the thread that takes the rows.
struct PendingRender {
    int col = 0;
    const NumberFormat* format = nullptr;
    double value = 0;
};

struct SheetScan {
    const Package& pkg;
    CellFormats& formats;
    const XlsxLimits& lim;
    // Takes each row in file order with the renders left for it (in cell order; empty unless
    // deferRender); false stops the read early.
    std::function<bool(SheetRow&, std::vector<PendingRender>&)> onRow;
    std::vector<CellRange>* merges = nullptr;  // filled when given
    bool deferRender = false;
};

// Streams the sheet part's rows.
base::Status scanSheet(Archive& a, const std::string& part, const SheetScan& how);

// The row's numbers rendered into their cells (an empty rendering leaves the cell as it was),
// trailing empty cells dropped, long ones cut as the limits keep them; false when a rendered
// text is over the cell limit.
bool applyRenders(SheetRow& row, const std::vector<PendingRender>& renders, bool date1904,
                  const XlsxLimits& lim);

}  // namespace excelio
