// Reads our data URLs back with independent tools: glib for base64, libpng for the image,
// zxing-cpp for the symbol.
#pragma once

#include <ZXing/ReadBarcode.h>
#include <glib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace labeltest {

inline const std::string kDataUrlPrefix = "data:image/png;base64,";

struct PngImage {
    bool ok = false;
    std::string error;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    std::vector<std::uint16_t> samples;  // one per pixel (grey images only)
    std::uint16_t at(png_uint_32 x, png_uint_32 y) const { return samples[y * width + x]; }
};

// The bytes after the data URL prefix, base64-decoded; empty when the prefix is missing.
inline std::string dataUrlBytes(const std::string& url) {
    if (url.rfind(kDataUrlPrefix, 0) != 0) return {};
    gsize n = 0;
    guchar* raw = g_base64_decode(url.c_str() + kDataUrlPrefix.size(), &n);
    std::string out(reinterpret_cast<const char*>(raw), n);
    g_free(raw);
    return out;
}

namespace detail {
struct Source {
    const std::string* bytes;
    std::size_t pos = 0;
};
inline void readFn(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    if (s->pos + n > s->bytes->size()) png_error(png, "truncated PNG");
    std::memcpy(out, s->bytes->data() + s->pos, n);
    s->pos += n;
}
// Fills header fields and raw rows; no destructible locals live across setjmp. With toGray8,
// any PNG (a page rendered in colour included) is read as 8-bit grey without alpha.
inline bool readRaw(Source& src, PngImage& img, std::vector<png_byte>& raw, bool toGray8 = false) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, readFn);
    png_read_info(png, info);
    if (toGray8) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_byte ct = png_get_color_type(png, info);
        if (ct & PNG_COLOR_MASK_COLOR || ct == PNG_COLOR_TYPE_PALETTE) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
        png_read_update_info(png, info);
    }
    png_get_IHDR(png, info, &img.width, &img.height, &img.bitDepth, &img.colorType, &img.interlace,
                 nullptr, nullptr);
    std::size_t stride = png_get_rowbytes(png, info);
    raw.resize(stride * img.height);
    for (png_uint_32 y = 0; y < img.height; ++y)
        png_read_row(png, raw.data() + stride * y, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace detail

// Reads a PNG; samples are filled for 16-bit and 8-bit greyscale images. With asGray8 any PNG
// (a page rendered in colour) is read as 8-bit grey, its samples scaled to 16 bits.
inline PngImage readPng(const std::string& bytes, bool asGray8 = false) {
    PngImage img;
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) {
        img.error = "not a PNG";
        return img;
    }
    detail::Source src{&bytes};
    std::vector<png_byte> raw;
    if (!detail::readRaw(src, img, raw, asGray8)) {
        img.error = "libpng could not read the image";
        return img;
    }
    if (img.colorType == PNG_COLOR_TYPE_GRAY && (img.bitDepth == 16 || img.bitDepth == 8)) {
        img.samples.resize(std::size_t(img.width) * img.height);
        for (std::size_t i = 0; i < img.samples.size(); ++i)
            img.samples[i] = img.bitDepth == 16 ? std::uint16_t(raw[2 * i] << 8 | raw[2 * i + 1])
                                                : std::uint16_t(raw[i] * 257);
    }
    img.ok = true;
    return img;
}

inline PngImage readDataUrl(const std::string& url) {
    return readPng(dataUrlBytes(url));
}

// Decodes the one symbol of the given format in a greyscale image.
inline ZXing::Result decodeSymbol(const PngImage& img, ZXing::BarcodeFormat format) {
    std::vector<std::uint8_t> lum(img.samples.size());
    for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = std::uint8_t(img.samples[i] >> 8);
    ZXing::ImageView view(lum.data(), int(img.width), int(img.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(false);
    return ZXing::ReadBarcode(view, hints);
}

// Every Code 128 and QR Code symbol found anywhere in the image (a whole rendered page).
inline ZXing::Results decodeAllSymbols(const PngImage& img) {
    std::vector<std::uint8_t> lum(img.samples.size());
    for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = std::uint8_t(img.samples[i] >> 8);
    ZXing::ImageView view(lum.data(), int(img.width), int(img.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // zxing-cpp 1.4 trips an assertion comparing the linear results of its downscaled passes.
    hints.setTryDownscale(false);
    return ZXing::ReadBarcodes(view, hints);
}

}  // namespace labeltest
