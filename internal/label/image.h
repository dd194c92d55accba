// A 16-bit greyscale image and its PNG data URL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace label {

inline constexpr std::uint16_t kBlack = 0;
inline constexpr std::uint16_t kWhite = 0xFFFF;

// Rows top to bottom, one 16-bit sample per pixel.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;  // width * height samples

    GrayImage() = default;
    GrayImage(int w, int h, std::uint16_t fill)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    std::uint16_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint16_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// "data:image/png;base64," + the image as a 16-bit greyscale PNG with default compression.
// Failure: "二维码图片编码失败：" + the PNG encoder's reason (the same text for barcodes).
base::Result<std::string> imageToDataURL(const GrayImage& img);

}  // namespace label
