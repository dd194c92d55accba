/*
 * Makes Code 128 and QR symbols with zint and returns them as PNG data URLs. Each public function
 * calls encode, which yields an owned symbol or a Chinese reason, then picks a whole number of
 * pixels per module, paints the dark modules on a white GrayImage and passes it to imageToDataURL.
 * BarcodeDataURL and QRCodeDataURL fit the symbol into an image of fixed size, while
 * DocumentBarcodeDataURL fixes the module size and lets the width follow the content.
 */
#include "label/symbols.h"

#include <zint.h>

#include <memory>

namespace label {
namespace {

const char* const kBarcodeFailed = "条码生成失败";
const char* const kQRCodeFailed = "二维码生成失败";
// zint's own length limit is looser than the width, so both read the same to the user.
const char* const kBarcodeTooWide = "内容过长，条码宽度超出 360 像素";

// Lets unique_ptr release the symbol through zint itself, on the early error returns as well.
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

base::Error failure(const char* phrase, const std::string& reason) {
    return base::Error(std::string(phrase) + "：" + reason);
}

// zint keeps one bit per module, eight modules to a byte, least significant bit first.
bool moduleSet(const zint_symbol& s, int row, int col) {
    // Column 11 is bit 3 of byte 1: 11 >> 3 = 1 and 11 & 7 = 3.
    return (s.encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

// The encoder's refusal in our words; zint's own text is English and numbered.
struct Reasons {
    const char* invalidData;
    const char* tooLong;
};

std::string encoderReason(int rc, const zint_symbol& s, const Reasons& r) {
    switch (rc) {
    case ZINT_ERROR_INVALID_DATA:
        return r.invalidData;
    case ZINT_ERROR_TOO_LONG:
        return r.tooLong;
    case ZINT_ERROR_MEMORY:
        return "内存不足";
    default:
        return std::string("编码器错误（") + s.errtxt + "）";
    }
}

// Encodes UTF-8 content; the symbol or the reason it could not be made.
base::Result<Symbol> encode(int symbology, int eccLevel, std::string_view content,
                            const char* phrase, const Reasons& reasons) {
    // zint takes a length of 0 to mean zero-terminated text, which a string_view does not promise,
    // so empty content must not reach it.
    if (content.empty()) return failure(phrase, "内容为空");
    Symbol sym(ZBarcode_Create());
    if (!sym) return failure(phrase, "内存不足");
    sym->symbology = symbology;
    sym->input_mode = UNICODE_MODE;
    // The meaning depends on the symbology: for QR it is the error correction level, and -1 leaves
    // the choice to zint.
    sym->option_1 = eccLevel;
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(content.data()),
                             static_cast<int>(content.size()));
    // Codes below ZINT_ERROR are warnings, and the symbol is still drawn.
    if (rc >= ZINT_ERROR) return failure(phrase, encoderReason(rc, *sym, reasons));
    // Callers divide by these sizes, so zero must not get through.
    if (sym->rows < 1 || sym->width < 1) return failure(phrase, "编码器未生成符号");
    return sym;
}

// A linear symbol: its one row of bars runs the full height, `module` pixels a module from `left`.
GrayImage barsImage(const zint_symbol& s, int width, int height, int left, int module) {
    // at() does not check bounds, so the caller must ensure that left + s.width * module stays
    // within width.
    GrayImage img(width, height, kWhite);
    for (int col = 0; col < s.width; ++col) {
        if (!moduleSet(s, 0, col)) continue;
        for (int y = 0; y < height; ++y)
            for (int dx = 0; dx < module; ++dx) img.at(left + col * module + dx, y) = kBlack;
    }
    return img;
}

}  // namespace

base::Result<std::string> BarcodeDataURL(std::string_view content) {
    TB_ASSIGN_OR_RETURN(auto sym, encode(BARCODE_CODE128, -1, content, kBarcodeFailed,
                                         {"内容含有 Code 128 无法表示的字符", kBarcodeTooWide}));
    const zint_symbol& s = *sym;

    // Rounded down so that bars keep whole pixels. At 360 pixels, 101 modules get 3 pixels each,
    // 303 in all, with 28 left free on the left. A symbol wider than the image gives 0 and is
    // refused.
    const int module = kBarcodeWidth / s.width;
    if (module < 1) return failure(kBarcodeFailed, kBarcodeTooWide);
    const int left = (kBarcodeWidth - s.width * module) / 2;
    return imageToDataURL(barsImage(s, kBarcodeWidth, kBarcodeHeight, left, module));
}

base::Result<std::string> DocumentBarcodeDataURL(std::string_view text) {
    if (text.empty()) return base::Error("条码内容不能为空");
    // Counts bytes, which equal characters for the ASCII text accepted below; longer text in other
    // scripts gets this message first.
    if (text.size() > kMaxDocumentBarcodeLength) return base::Error("条码内容不能超过32个字符");
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return base::Error("条码内容只能包含英文字母、数字和常用符号");
    TB_ASSIGN_OR_RETURN(auto sym, encode(BARCODE_CODE128, -1, text, kBarcodeFailed,
                                         {"内容含有 Code 128 无法表示的字符", "内容过长"}));
    const zint_symbol& s = *sym;

    // The blank margin on both sides is part of the image: 101 modules with margins of 10 at 2
    // pixels would give (101 + 20) * 2 = 242 pixels, bars starting at 20.
    constexpr int m = kDocumentModulePixels;
    return imageToDataURL(barsImage(s, (s.width + 2 * kDocumentQuietModules) * m, kDocumentBarcodeHeight,
                                    kDocumentQuietModules * m, m));
}

base::Result<std::string> QRCodeDataURL(std::string_view content) {
    // zint numbers the levels L, M, Q, H from 1.
    constexpr int kLevelM = 2;
    TB_ASSIGN_OR_RETURN(auto sym, encode(BARCODE_QRCODE, kLevelM, content, kQRCodeFailed,
                                         {"内容含有无法编码的字符", "内容过长，超出二维码容量"}));
    const zint_symbol& s = *sym;

    // The longer side decides, so the symbol fits both ways. At 220 pixels, 25 modules get 8
    // pixels each, 200 in all, with a margin of 10.
    const int side = s.width > s.rows ? s.width : s.rows;
    const int module = kQRCodeSize / side;
    if (module < 1) return failure(kQRCodeFailed, "内容过长，二维码超出 220 像素");
    const int left = (kQRCodeSize - s.width * module) / 2;
    const int top = (kQRCodeSize - s.rows * module) / 2;

    // Starts white, so the margin and the light modules need no drawing.
    GrayImage img(kQRCodeSize, kQRCodeSize, kWhite);
    for (int row = 0; row < s.rows; ++row)
        for (int col = 0; col < s.width; ++col) {
            if (!moduleSet(s, row, col)) continue;
            for (int dy = 0; dy < module; ++dy)
                for (int dx = 0; dx < module; ++dx)
                    img.at(left + col * module + dx, top + row * module + dy) = kBlack;
        }
    return imageToDataURL(img);
}

}  // namespace label
