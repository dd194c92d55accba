#include "label/symbols.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "label/image.h"
#include "symbol_reader.h"

namespace {

using labeltest::PngImage;

// The header every symbol image must have: 16-bit greyscale of the given size.
void expectGrey16(const PngImage& img, png_uint_32 w, png_uint_32 h) {
    ASSERT_TRUE(img.ok) << img.error;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.bitDepth, 16);
    EXPECT_EQ(img.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(img.interlace, PNG_INTERLACE_NONE);
    for (auto v : img.samples) ASSERT_TRUE(v == 0 || v == 0xFFFF) << "grey sample " << v;
}

// Widths of the alternating runs of one pixel row between first and last (inclusive).
std::vector<int> runs(const PngImage& img, png_uint_32 y, int first, int last) {
    std::vector<int> out;
    for (int x = first; x <= last; ++x) {
        if (x == first || img.at(x, y) != img.at(x - 1, y)) out.push_back(0);
        ++out.back();
    }
    return out;
}

// Contents that Code 128 can carry, each checked in both symbols.
const std::vector<std::string> kEncodable = {
    "ZC-2025-0001",
    "ZC-20",  // exactly 360 pixels wide: no margin left
    "A",
    "20250001",                       // digits, packed two to a symbol character
    "zc_2025/0001 #a~",               // lower case and punctuation
    "Café-01",                        // beyond ASCII but inside ISO 8859-1
    "A\tB",                           // a control character
    "ZC-2025-0001ABCDEFGHIJKLMNOPQ",  // the longest of its kind that fits, one pixel a module
};

TEST(BarcodeDataURL, DecodesToContentAtFixedSize) {
    for (const auto& content : kEncodable) {
        SCOPED_TRACE(content);
        auto url = label::BarcodeDataURL(content);
        ASSERT_TRUE(url.ok()) << url.error().text();
        EXPECT_EQ(url->rfind(labeltest::kDataUrlPrefix, 0), 0u);
        auto img = labeltest::readDataUrl(*url);
        expectGrey16(img, 360, 80);

        auto r = labeltest::decodeSymbol(img, ZXing::BarcodeFormat::Code128);
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.text(), content);

        // Bars run the full height: every row equals the first.
        for (png_uint_32 y = 1; y < 80; ++y)
            for (png_uint_32 x = 0; x < 360; ++x) ASSERT_EQ(img.at(x, y), img.at(x, 0));

        int first = -1, last = -1;
        for (int x = 0; x < 360; ++x)
            if (img.at(x, 0) == label::kBlack) {
                if (first < 0) first = x;
                last = x;
            }
        ASSERT_GE(first, 0);
        // Every Code 128 character has an element one module wide; none is wider than four.
        auto widths = runs(img, 0, first, last);
        int module = *std::min_element(widths.begin(), widths.end());
        for (int w : widths) {
            EXPECT_EQ(w % module, 0);
            EXPECT_LE(w / module, 4);
        }
        int extent = last - first + 1;
        ASSERT_EQ(extent % module, 0);
        int modules = extent / module;
        EXPECT_GT(modules * (module + 1), 360) << "a wider module would have fitted";
        EXPECT_EQ(first, (360 - extent) / 2) << "centred";
        EXPECT_LE(std::abs(first - (359 - last)), 1);
    }
}

TEST(BarcodeDataURL, ExactlyFullWidthSymbolHasNoMargin) {
    auto img = labeltest::readDataUrl(*label::BarcodeDataURL("ZC-20"));
    EXPECT_EQ(img.at(0, 40), label::kBlack);
    EXPECT_EQ(img.at(359, 40), label::kBlack);
}

TEST(BarcodeDataURL, RefusesWhatCode128CannotCarry) {
    const std::string tooWide = "ZC-2025-0001ABCDEFGHIJKLMNOPQR";
    struct Case {
        std::string content, error;
    } cases[] = {
        {"", "条码生成失败：内容为空"},
        {"资产-001", "条码生成失败：内容含有 Code 128 无法表示的字符"},
        {"ZC-2025-〇〇一", "条码生成失败：内容含有 Code 128 无法表示的字符"},
        {"ZC-€1", "条码生成失败：内容含有 Code 128 无法表示的字符"},
        {"ZC-📦", "条码生成失败：内容含有 Code 128 无法表示的字符"},
        {"ZC-\xff\xfe", "条码生成失败：内容含有 Code 128 无法表示的字符"},  // not UTF-8
        {tooWide, "条码生成失败：内容过长，条码宽度超出 360 像素"},
        {std::string(300, '7'), "条码生成失败：内容过长，条码宽度超出 360 像素"},
    };
    for (const auto& c : cases) {
        auto url = label::BarcodeDataURL(c.content);
        ASSERT_FALSE(url.ok()) << c.content;
        EXPECT_EQ(url.error().text(), c.error) << c.content;
    }
}

TEST(DocumentBarcodeDataURL, DecodesWithQuietZoneAndThreeDotModules) {
    const std::string kMaxLong(label::kMaxDocumentBarcodeLength, 'Z');
    for (const std::string& content : {std::string("LY-2026-0001"), std::string("PD-2026-12345"),
                                       std::string("a b~!"), kMaxLong}) {
        SCOPED_TRACE(content);
        auto url = label::DocumentBarcodeDataURL(content);
        ASSERT_TRUE(url.ok()) << url.error().text();
        auto img = labeltest::readDataUrl(*url);
        ASSERT_TRUE(img.ok) << img.error;
        EXPECT_EQ(img.height, png_uint_32(label::kDocumentBarcodeHeight));
        auto r = labeltest::decodeSymbol(img, ZXing::BarcodeFormat::Code128);
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.text(), content);

        const int w = int(img.width);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (img.at(x, 0) == label::kBlack) {
                if (first < 0) first = x;
                last = x;
            }
        // Ten modules of white each side, and every bar and space whole 3-pixel modules.
        EXPECT_EQ(first, 10 * 3);
        EXPECT_EQ(w - 1 - last, 10 * 3);
        EXPECT_EQ(w % 3, 0);
        auto widths = runs(img, 0, first, last);
        for (int run : widths) EXPECT_EQ(run % 3, 0) << run;
        EXPECT_EQ(*std::min_element(widths.begin(), widths.end()), 3);
        for (png_uint_32 y = 1; y < img.height; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(img.at(x, y), img.at(x, 0));
    }
}

TEST(DocumentBarcodeDataURL, RefusesWhatIsNoDocumentNumber) {
    struct Case {
        std::string content, error;
    } cases[] = {
        {"", "条码内容不能为空"},
        {std::string(label::kMaxDocumentBarcodeLength + 1, '7'), "条码内容不能超过32个字符"},
        {"LY-2026-〇一", "条码内容只能包含英文字母、数字和常用符号"},
        {"LY\t2026", "条码内容只能包含英文字母、数字和常用符号"},
        {"Café", "条码内容只能包含英文字母、数字和常用符号"},
        {std::string("LY\x7f", 3), "条码内容只能包含英文字母、数字和常用符号"},
    };
    for (const auto& c : cases) {
        auto url = label::DocumentBarcodeDataURL(c.content);
        ASSERT_FALSE(url.ok()) << c.content;
        EXPECT_EQ(url.error().text(), c.error) << c.content;
    }
}

TEST(QRCodeDataURL, DecodesToContentAtLevelM) {
    std::vector<std::string> contents = kEncodable;
    contents.insert(
        contents.end(),
        {
            "资产-甲-001",                           // Chinese needs byte mode with an ECI
            "ZC-📦-1", std::string(400, 'x') + "尾",  // a large version with small modules
        });
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        auto url = label::QRCodeDataURL(content);
        ASSERT_TRUE(url.ok()) << url.error().text();
        EXPECT_EQ(url->rfind(labeltest::kDataUrlPrefix, 0), 0u);
        auto img = labeltest::readDataUrl(*url);
        expectGrey16(img, 220, 220);

        auto r = labeltest::decodeSymbol(img, ZXing::BarcodeFormat::QRCode);
        ASSERT_TRUE(r.isValid());
        EXPECT_EQ(r.text(), content);
        EXPECT_EQ(r.ecLevel(), "M");

        // The black bounding box is the symbol itself, a square of whole modules.
        int x0 = 220, x1 = -1, y0 = 220, y1 = -1;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 220; ++x)
                if (img.at(x, y) == label::kBlack) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        int side = x1 - x0 + 1;
        ASSERT_EQ(y1 - y0 + 1, side);
        // The top-left finder's top edge is seven modules of black.
        int module = runs(img, y0, x0, x1).front() / 7;
        ASSERT_GT(module, 0);
        ASSERT_EQ(side % module, 0);
        int n = side / module;
        EXPECT_EQ((n - 17) % 4, 0) << "a QR version has 4v+17 modules";
        EXPECT_GT(n * (module + 1), 220) << "a larger module would have fitted";
        // Centred, with no quiet zone beyond the centring margin.
        EXPECT_EQ(x0, (220 - side) / 2);
        EXPECT_EQ(y0, (220 - side) / 2);
        // Each module is one solid square of pixels.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                int cx = x0 + (x - x0) / module * module, cy = y0 + (y - y0) / module * module;
                ASSERT_EQ(img.at(x, y), img.at(cx, cy)) << x << "," << y;
            }
    }
}

TEST(QRCodeDataURL, RefusesEmptyAndOversizedContent) {
    struct Case {
        std::string content, error;
    } cases[] = {
        {"", "二维码生成失败：内容为空"},
        {std::string(3000, 'x'), "二维码生成失败：内容过长，超出二维码容量"},
        {"ZC-\xff\xfe", "二维码生成失败：内容含有无法编码的字符"},  // not UTF-8
    };
    for (const auto& c : cases) {
        auto url = label::QRCodeDataURL(c.content);
        ASSERT_FALSE(url.ok()) << c.content.substr(0, 20);
        EXPECT_EQ(url.error().text(), c.error);
    }
}

TEST(ImageToDataURL, KeepsEverySixteenBitSample) {
    label::GrayImage img(3, 2, label::kWhite);
    img.at(0, 0) = 0;
    img.at(1, 0) = 1;
    img.at(2, 0) = 0x1234;
    img.at(0, 1) = 0x8000;
    img.at(1, 1) = 0xFEFF;
    auto url = label::imageToDataURL(img);
    ASSERT_TRUE(url.ok()) << url.error().text();
    auto png = labeltest::readDataUrl(*url);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bitDepth, 16);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.samples, img.pixels);
}

// zlib records its compression level in the stream header: 2 is the default level.
TEST(ImageToDataURL, UsesDefaultCompression) {
    auto bytes = labeltest::dataUrlBytes(*label::QRCodeDataURL("ZC-2025-0001"));
    auto idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    unsigned char cmf = bytes[idat + 4], flg = bytes[idat + 5];
    EXPECT_EQ(cmf & 0x0F, 8) << "deflate";
    EXPECT_EQ(flg >> 6, 2) << "compression level";
}

TEST(ImageToDataURL, ReportsEncoderFailures) {
    label::GrayImage empty;
    auto r = label::imageToDataURL(empty);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "二维码图片编码失败：图像尺寸无效");

    label::GrayImage mismatched(4, 4, label::kWhite);
    mismatched.pixels.pop_back();
    r = label::imageToDataURL(mismatched);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "二维码图片编码失败：图像尺寸无效");

    // Wider than libpng accepts by default: its own refusal comes back after the colon.
    label::GrayImage huge(1'500'000, 1, label::kWhite);
    r = label::imageToDataURL(huge);
    ASSERT_FALSE(r.ok());
    const std::string prefix = "二维码图片编码失败：";
    EXPECT_EQ(r.error().text().rfind(prefix, 0), 0u) << r.error().text();
    EXPECT_GT(r.error().text().size(), prefix.size());
}

}  // namespace
