// Labels for many assets against a raw zint + libpng loop making the same images.
#include <png.h>
#include <zint.h>

#include <csetjmp>

#include "context.h"
#include "base/base64.h"
#include "label/symbols.h"

namespace bench {
namespace {

// Draws each asset number as a Code 128 barcode and a QR Code, packs the pixels into PNG data
// URLs, and times that against GenerateAssetLabels. Text goes through encode to a zint symbol,
// whose modules are read as single bits, lowest bit first in each byte, and scaled into a white
// 16-bit pixel buffer for encodePng. The images are compared as whole strings before timing
// starts, so pixels and PNG encoding must both agree to the byte.
bool moduleSet(const zint_symbol& s, int row, int col) { return (s.encoded_data[row][col >> 3] >> (col & 7)) & 1; }

// libpng hands over output in pieces; the io pointer is the string given to png_set_write_fn,
// which must outlive the writing.
void pngWrite(png_structp png, png_bytep data, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// The output is already in memory, so there is nothing to flush.
void pngFlush(png_structp) {}

// A 16-bit greyscale PNG of big-endian samples, default compression.
std::string encodePng(const std::vector<png_byte>& pixels, int width, int height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the calls below.
    // The structs are freed before the throw because no destructor owns them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Mismatch{"libpng failed"};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Two bytes per sample: a width of 360 gives rows of 720 bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * 2;
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + stride * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The caller owns the returned symbol and must release it with ZBarcode_Delete; on failure it is
// released here before the throw.
zint_symbol* encode(int symbology, int ecc, const std::string& text) {
    zint_symbol* s = ZBarcode_Create();
    s->symbology = symbology;
    s->input_mode = UNICODE_MODE;
    s->option_1 = ecc;
    // Return codes below ZINT_ERROR are warnings, and the symbol is still used.
    if (ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) >= ZINT_ERROR) {
        ZBarcode_Delete(s);
        throw Mismatch{"zint could not encode " + text};
    }
    return s;
}

// The barcode: whole-pixel modules centred in 360 × 80, bars the full height.
std::string refBarcode(const std::string& text) {
    zint_symbol* s = encode(BARCODE_CODE128, -1, text);
    const int w = label::kBarcodeWidth, h = label::kBarcodeHeight;
    // Integer division keeps modules on whole pixels. With 123 modules in 360 pixels, module is 2
    // and left is (360 - 246) / 2 = 57.
    const int module = w / s->width, left = (w - s->width * module) / 2;
    // Both bytes of a sample at 0xFF make white, so only the bars need drawing. One row is enough,
    // as it is repeated for the full height below.
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 2, 0xFF);
    for (int col = 0; col < s->width; ++col)
        if (moduleSet(*s, 0, col))
            for (int dx = 0; dx < module; ++dx) row[2 * (left + col * module + dx)] = row[2 * (left + col * module + dx) + 1] = 0;
    ZBarcode_Delete(s);
    std::vector<png_byte> pixels;
    pixels.reserve(row.size() * h);
    for (int y = 0; y < h; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
    return "data:image/png;base64," + base::base64Encode(encodePng(pixels, w, h));
}

// The QR Code at error correction M, whole-pixel modules centred in 220 × 220.
std::string refQRCode(const std::string& text) {
    zint_symbol* s = encode(BARCODE_QRCODE, 2, text);
    const int size = label::kQRCodeSize;
    // The longer side sets the scale so that both fit. With 25 modules in 220 pixels, module is 8
    // and the margins are 10.
    const int side = std::max(s->width, s->rows), module = size / side;
    const int left = (size - s->width * module) / 2, top = (size - s->rows * module) / 2;
    std::vector<png_byte> pixels(static_cast<std::size_t>(size) * size * 2, 0xFF);
    for (int row = 0; row < s->rows; ++row)
        for (int col = 0; col < s->width; ++col) {
            if (!moduleSet(*s, row, col)) continue;
            for (int dy = 0; dy < module; ++dy) {
                // The byte offset of the module's first pixel on this line. With margins of 10 and
                // module 8, row 0, column 1, dy 0 starts at (10 * 220 + 18) * 2 = 4436.
                png_byte* p = pixels.data() + (static_cast<std::size_t>(top + row * module + dy) * size + left + col * module) * 2;
                std::fill(p, p + module * 2, 0);
            }
        }
    ZBarcode_Delete(s);
    return "data:image/png;base64," + base::base64Encode(encodePng(pixels, size, size));
}

}  // namespace

void benchLabels(Bench& b) {
    if (!b.wanted("labels")) return;
    const std::string label = "GenerateAssetLabels ×" + std::to_string(b.info.labelAssets.size());
    try {
        const core::Json args = core::Json::array({b.info.labelAssets});
        core::Json ours = b.ok("GenerateAssetLabels", args);
        // The answer is matched by position against the asset numbers in ascending order, so it
        // must come back in that order too.
        std::vector<std::string> sorted = b.info.labelAssets;
        std::sort(sorted.begin(), sorted.end());
        if (ours.size() != sorted.size()) throw Mismatch{"GenerateAssetLabels made a different number of labels"};
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (ours[i]["barcode"] != refBarcode(sorted[i]) || ours[i]["qrCode"] != refQRCode(sorted[i]))
                throw Mismatch{"the reference made different images for " + sorted[i]};
        }
        // The summed sizes make use of every image, and the zero check turns an empty result into
        // a failure.
        auto ref = [&] {
            std::size_t bytes = 0;
            for (const auto& no : b.info.labelAssets) bytes += refBarcode(no).size() + refQRCode(no).size();
            if (bytes == 0) throw Mismatch{"no images"};
        };
        auto p = timePair(b.opt.runs, b.opt.warmup, [&] { (void)b.answerText("GenerateAssetLabels", args); }, ref);
        Row r;
        r.id = "labels";
        r.workload = label;
        r.reference = "a raw zint + libpng loop making the same 16-bit greyscale PNG data URLs";
        r.take(p);
        r.targetRatio = 1.2;
        b.report->add(std::move(r));
    } catch (const Mismatch& m) {
        // A mismatch or failed encoding becomes a failed row in the report; other exceptions go on
        // to the caller.
        b.report->fail("labels", label, m.what);
    }
}

}  // namespace bench
