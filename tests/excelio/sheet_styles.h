// The seven cell styles of our workbooks as the independent reader reports them, and
// helpers to look at one sheet of a read-back workbook.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/store/json.h"

namespace tbtest {

inline const core::Json kTitleStyle = {
    {"styled", true}, {"bold", true}, {"size", 15.0}, {"color", "1F3A5F"}, {"pattern", nullptr},
    {"border", nullptr}, {"h", "center"}, {"v_align", "center"}, {"wrap", false}, {"fmt", "General"}};
inline const core::Json kHeaderStyle = {
    {"styled", true}, {"bold", true}, {"size", 10.5}, {"color", "FFFFFF"}, {"pattern", "solid"},
    {"fill", "1F6FEB"}, {"border", "thin C9D3E0"}, {"h", "center"}, {"v_align", "center"},
    {"wrap", true}, {"fmt", "General"}};
inline const core::Json kBodyStyle = {
    {"styled", true}, {"bold", false}, {"size", 10.0}, {"color", "theme:1"}, {"pattern", nullptr},
    {"border", "thin C9D3E0"},
    {"h", nullptr}, {"v_align", "center"}, {"wrap", false}, {"fmt", "General"}};
inline const core::Json kTotalStyle = {
    {"styled", true}, {"bold", true}, {"size", 10.0}, {"color", "1F3A5F"}, {"pattern", "solid"},
    {"fill", "EEF4FF"}, {"border", "thin C9D3E0"}, {"h", nullptr}, {"v_align", "center"},
    {"wrap", false}, {"fmt", "General"}};
inline const core::Json kNoteStyle = {
    {"styled", true}, {"bold", false}, {"size", 9.0}, {"color", "5A6B80"}, {"pattern", nullptr},
    {"border", nullptr}, {"h", nullptr}, {"v_align", nullptr}, {"wrap", false}, {"fmt", "General"}};

// The same style with the built-in money format 4.
inline core::Json money(core::Json style) {
    style["fmt"] = "#,##0.00";
    style["fmtId"] = 4;
    return style;
}

// The cell `ref` of a read-back sheet, or null when the file holds no such cell.
inline core::Json cellAt(const core::Json& sheet, const std::string& ref) {
    const auto& cells = sheet["cells"];
    auto it = cells.find(ref);
    return it == cells.end() ? core::Json() : *it;
}

// Every key of `style` has that value in the cell.
inline void expectStyle(const core::Json& sheet, const std::string& ref, const core::Json& style) {
    core::Json c = cellAt(sheet, ref);
    ASSERT_TRUE(c.is_object()) << "no cell " << ref;
    for (const auto& [k, v] : style.items())
        EXPECT_EQ(c[k], v) << ref << " " << k << " in " << c.dump();
}

// Every cell of row `row` from column A to column `lastCol` (a letter name) has `style`.
inline void expectRowStyle(const core::Json& sheet, int row, const std::string& lastCol,
                           const core::Json& style) {
    for (char c = 'A';; ++c) {
        expectStyle(sheet, std::string(1, c) + std::to_string(row), style);
        if (std::string(1, c) == lastCol) break;
    }
}

// The texts shown in row `row` from A on, for `n` columns ("" for an empty or missing cell).
inline std::vector<std::string> rowTexts(const core::Json& sheet, int row, int n) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
        core::Json c = cellAt(sheet, std::string(1, static_cast<char>('A' + k)) + std::to_string(row));
        out.push_back(c.is_object() ? c["shown"].get<std::string>() : "");
    }
    return out;
}

}  // namespace tbtest
