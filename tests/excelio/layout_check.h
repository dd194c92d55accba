// Checks one read-back sheet against the whole shared layout: title, headers, widths, data,
// total row, notes, every cell's style, merges, heights and frozen rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/store/json.h"
#include "sheet_styles.h"

namespace tbtest {

struct Layout {
    std::string sheetName, title;
    std::vector<std::string> headers;
    std::vector<double> widths;
    std::string moneyCols;  // letters of the columns whose data cells carry the money format
    std::vector<std::vector<core::Json>> rows;  // "" expects an empty cell
    std::optional<std::vector<core::Json>> total;
    std::string totalMoneyCols;  // letters of the total cells with the money format
    std::vector<std::string> notes;
};

inline std::string col(std::size_t k) { return std::string(1, static_cast<char>('A' + k)); }

// The values of row `row` equal `want`; an empty text expects an empty cell.
inline void expectValues(const core::Json& sheet, int row, const std::vector<core::Json>& want) {
    for (std::size_t k = 0; k < want.size(); ++k) {
        std::string ref = col(k) + std::to_string(row);
        core::Json c = cellAt(sheet, ref);
        core::Json v = c.is_object() ? c["v"] : core::Json();
        if (want[k].is_string() && want[k].get<std::string>().empty())
            EXPECT_TRUE(v.is_null()) << ref << " holds " << v.dump();
        else if (want[k].is_number() && v.is_number())
            // The file keeps 16 significant digits.
            EXPECT_NEAR(v.get<double>(), want[k].get<double>(),
                        1e-12 * std::max(1.0, std::fabs(want[k].get<double>()))) << ref;
        else
            EXPECT_EQ(v, want[k]) << ref;
    }
}

inline void checkLayout(const core::Json& sheet, const Layout& L) {
    const std::size_t n = L.headers.size();
    const std::string last = col(n - 1);
    const int rows = static_cast<int>(L.rows.size());
    EXPECT_EQ(sheet["name"], L.sheetName);

    EXPECT_EQ(cellAt(sheet, "A1")["v"], L.title);
    expectRowStyle(sheet, 1, last, kTitleStyle);
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(cellAt(sheet, col(k) + "2")["v"], L.headers[k]);
    expectRowStyle(sheet, 2, last, kHeaderStyle);

    core::Json widths = core::Json::object();
    for (std::size_t k = 0; k < n; ++k) widths[col(k)] = L.widths[k];
    EXPECT_EQ(sheet["widths"], widths);

    core::Json heights = {{"1", 30.0}, {"2", 24.0}};
    auto styleRow = [&](int row, const core::Json& plain, const std::string& moneyCols) {
        for (std::size_t k = 0; k < n; ++k) {
            bool m = moneyCols.find(col(k)) != std::string::npos;
            expectStyle(sheet, col(k) + std::to_string(row), m ? money(plain) : plain);
        }
    };
    for (int r = 0; r < rows; ++r) {
        SCOPED_TRACE(testing::Message() << "data row " << r);
        expectValues(sheet, r + 3, L.rows[r]);
        styleRow(r + 3, kBodyStyle, L.moneyCols);
        heights[std::to_string(r + 3)] = 20.0;
    }
    int next = rows + 3;
    if (L.total) {
        SCOPED_TRACE("total row");
        expectValues(sheet, next, *L.total);
        styleRow(next, kTotalStyle, L.totalMoneyCols);
        heights[std::to_string(next)] = 22.0;
        ++next;
    }
    EXPECT_EQ(sheet["heights"], heights);

    // One empty row, then the notes, each merged across the table.
    for (std::size_t k = 0; k < n; ++k)
        EXPECT_TRUE(cellAt(sheet, col(k) + std::to_string(next)).is_null());
    core::Json merges = {"A1:" + last + "1"};
    for (std::size_t m = 0; m < L.notes.size(); ++m) {
        int row = next + 1 + static_cast<int>(m);
        EXPECT_EQ(cellAt(sheet, "A" + std::to_string(row))["v"], L.notes[m]);
        expectRowStyle(sheet, row, last, kNoteStyle);
        merges.push_back("A" + std::to_string(row) + ":" + last + std::to_string(row));
    }
    std::sort(merges.begin(), merges.end());
    EXPECT_EQ(sheet["merges"], merges);
    EXPECT_EQ(sheet["maxRow"], L.notes.empty() ? next - 1 : next + static_cast<int>(L.notes.size()));
    EXPECT_EQ(sheet["maxCol"], static_cast<int>(n));
    EXPECT_EQ(sheet["freeze"], "A3");
    EXPECT_EQ(sheet["pane"]["activePane"], "bottomLeft");
    EXPECT_EQ(sheet["pane"]["state"], "frozen");
}

}  // namespace tbtest
