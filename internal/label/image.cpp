/*
 * Encodes a 16-bit greyscale image as a PNG in memory and returns it as a data URL. imageToDataURL
 * checks the dimensions, lays out the samples as rows and hands them to writePng, which drives
 * libpng. libpng calls back into the functions here: output is appended to a PngSink, and an error
 * leaves its message there and jumps back into writePng. The buffers belong to imageToDataURL,
 * outside the frames such a jump crosses.
 */
#include "label/image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "base/base64.h"

namespace label {
namespace {

const char* const kEncodeFailed = "二维码图片编码失败";

struct PngSink {
    std::string bytes;
    char error[200] = {};
};

// libpng requires that this does not return, hence the jump to the setjmp in writePng. Copying at
// most 199 bytes into the zeroed array keeps the message terminated.
void onPngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::strncpy(sink->error, msg ? msg : "", sizeof sink->error - 1);
    png_longjmp(png, 1);
}

// Discards warnings, which libpng would otherwise print to stderr.
void onPngWarning(png_structp, png_const_charp) {}

void onPngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // A C++ exception must not pass through libpng's C frames, so it is noted here and raised as a
    // libpng error.
    bool full = false;
    try {
        sink->bytes.append(reinterpret_cast<const char*>(data), n);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    // Raised outside the handler: png_error does not return.
    if (full) png_error(png, "out of memory");
}

// Given because libpng replaces a null flush callback with one that treats the io pointer as a
// FILE.
void onPngFlush(png_structp) {}

// Runs the libpng writer; libpng reports failures by longjmp, so nothing with a destructor
// lives in this frame. Returns false with sink.error set on failure.
bool writePng(const GrayImage& img, const png_bytep* rows, PngSink& sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning);
    if (!png) {
        std::strncpy(sink.error, "cannot create the PNG writer", sizeof sink.error - 1);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::strncpy(sink.error, "cannot create the PNG header", sizeof sink.error - 1);
        return false;
    }
    // A libpng error below comes back here with a non-zero value. png and info are set before this
    // point and left alone until the final cleanup, so both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, onPngWrite, onPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
                 static_cast<png_uint_32>(img.height), 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

base::Result<std::string> imageToDataURL(const GrayImage& img) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<std::size_t>(img.width) * img.height)
        return base::Error(std::string(kEncodeFailed) + "：图像尺寸无效");

    // PNG samples are big-endian.
    const std::size_t stride = static_cast<std::size_t>(img.width) * 2;
    std::vector<png_byte> data(stride * img.height);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        // A sample of 0x1234 is stored as 0x12, 0x34.
        data[2 * i] = static_cast<png_byte>(img.pixels[i] >> 8);
        data[2 * i + 1] = static_cast<png_byte>(img.pixels[i] & 0xFF);
    }
    // These pointers lead into data, which must not be resized before writePng returns.
    std::vector<png_bytep> rows(img.height);
    for (int y = 0; y < img.height; ++y) rows[y] = data.data() + stride * y;

    PngSink sink;
    if (!writePng(img, rows.data(), sink))
        return base::Error(std::string(kEncodeFailed) + "：" + sink.error);
    return "data:image/png;base64," + base::base64Encode(sink.bytes);
}

}  // namespace label
