// Code 128 and QR Code images of a text as PNG data URLs for the printed labels. zint gives
// the module matrix; it is scaled and centred here so both symbols always have the same
// pixel size on every label.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "label/image.h"

namespace label {

inline constexpr int kBarcodeWidth = 360;
inline constexpr int kBarcodeHeight = 80;
inline constexpr int kQRCodeSize = 220;

// The document number's barcode on a printed slip is drawn for a 300 dpi printer: each module
// is 3 pixels (0.254 mm), bars 120 pixels (10.16 mm) high, 10 modules of quiet zone at each
// side. Shown at its natural size in millimetres (pixels × 25.4 / 300), every module is a
// whole number of printer dots.
inline constexpr int kDocumentBarcodeDpi = 300;
inline constexpr int kDocumentModulePixels = 3;
inline constexpr int kDocumentBarcodeHeight = 120;
inline constexpr int kDocumentQuietModules = 10;
inline constexpr std::size_t kMaxDocumentBarcodeLength = 32;

// Code 128 of the UTF-8 content, code sets chosen by the encoder (characters beyond
// ISO 8859-1 cannot be represented). Modules are the widest whole number of pixels that fits
// 360, bars fill the 80-pixel height, centred horizontally on white.
// Failure: "条码生成失败：" + the reason.
base::Result<std::string> BarcodeDataURL(std::string_view content);

// Code 128 of a document number: 1 to 32 printable ASCII characters ("条码内容不能为空",
// "条码内容不能超过32个字符", "条码内容只能包含英文字母、数字和常用符号").
base::Result<std::string> DocumentBarcodeDataURL(std::string_view text);

// QR Code, error correction M, modes chosen by the encoder, in 220 × 220 with the largest
// whole-pixel module that fits, centred; the centring margin is its only quiet zone.
// Failure: "二维码生成失败：" + the reason.
base::Result<std::string> QRCodeDataURL(std::string_view content);

}  // namespace label
