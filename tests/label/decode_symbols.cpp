// tb_decode_symbols FILE.png: prints one line "FORMAT<TAB>TEXT" for every Code 128 and QR Code
// symbol zxing-cpp finds in the image (FORMAT is "Code128" or "QRCode"), top to bottom. Used to
// check printed pages rendered with pdftoppm. Exit status 0 when at least one symbol was read,
// 1 when none, 2 when the file cannot be read as a PNG.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "symbol_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tb_decode_symbols FILE.png\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto img = labeltest::readPng(bytes, true);
    if (!img.ok) {
        std::fprintf(stderr, "tb_decode_symbols: %s: %s\n", argv[1], img.error.c_str());
        return 2;
    }
    auto results = labeltest::decodeAllSymbols(img);
    std::stable_sort(results.begin(), results.end(), [](const ZXing::Result& a, const ZXing::Result& b) {
        return a.position().topLeft().y < b.position().topLeft().y;
    });
    for (const auto& r : results)
        std::printf("%s\t%s\n", ZXing::ToString(r.format()), r.text().c_str());
    return results.empty() ? 1 : 0;
}
