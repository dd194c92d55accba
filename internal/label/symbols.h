// Code 128 and QR Code images of a text as PNG data URLs for the printed labels. zint gives
// the module matrix; it is scaled and centred here so both symbols always have the same
// pixel size on every label.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "label/image.h"

namespace label {

inline constexpr int kBarcodeWidth = 360;
inline constexpr int kBarcodeHeight = 80;
inline constexpr int kQRCodeSize = 220;

// Code 128 of the UTF-8 content, code sets chosen by the encoder (characters beyond
// ISO 8859-1 cannot be represented). Modules are the widest whole number of pixels that fits
// 360, bars fill the 80-pixel height, centred horizontally on white.
// Failure: "条码生成失败：" + the reason.
base::Result<std::string> BarcodeDataURL(std::string_view content);

// QR Code, error correction M, modes chosen by the encoder, in 220 × 220 with the largest
// whole-pixel module that fits, centred; the centring margin is its only quiet zone.
// Failure: "二维码生成失败：" + the reason.
base::Result<std::string> QRCodeDataURL(std::string_view content);

}  // namespace label
