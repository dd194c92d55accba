// The paper a print asks for. Before window.print() the page names the size of its pages in
// millimetres in the root element's data-print-page attribute ("210x297", "50x30", decimals
// allowed), beside the matching CSS @page size; the desktop shell gives the print that paper.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

struct PaperSize {
    double width = 210, height = 297;  // millimetres
};

// Without a usable attribute: A4 portrait.
inline constexpr PaperSize kA4Portrait{210, 297};

// "WxH", each a number of millimetres from 10 to 1000 with at most two decimals; anything else
// (spaces, signs, exponents, units, other separators) is no size.
std::optional<PaperSize> parsePrintPage(std::string_view text);

}  // namespace shell
