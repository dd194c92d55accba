/*
 * Tests the Base64 encoder and decoder against fixed vectors and against glib as an independent
 * reference, and holds the size calculation to the decoder's verdict on good and bad input.
 */
#include "base/base64.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64Encode, KnownVectors) {
    // The inputs leave 0, 1 and 2 bytes over after groups of three; \xfb\xff splits into 62, 63
    // and 60 and so reaches the two symbols + and /.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {"\xfb\xff", "+/8="},
        {"栖簿安", "5qCW57C/5a6J"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::base64Encode(c.in), c.out) << c.in;
}

// Every byte value in every position of a three-byte group, against glib's encoder.
TEST(Base64Encode, AgreesWithGlibOnAllByteValues) {
    std::string bytes;
    // 7 is odd, so each round runs through all 256 byte values in a scattered order.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 7 + round) & 0xFF);
    // 768 is divisible by 3, so 768, 767 and 766 bytes end in no padding, one = and two.
    for (std::size_t len : {bytes.size(), bytes.size() - 1, bytes.size() - 2}) {
        std::string in = bytes.substr(0, len);
        gchar* expect = g_base64_encode(reinterpret_cast<const guchar*>(in.data()), in.size());
        EXPECT_EQ(base::base64Encode(in), std::string(expect)) << "length " << len;
        g_free(expect);
    }
}

// The decoded size is known without decoding, and agrees with the decoder on what it refuses.
TEST(Base64Decode, SizeAgreesWithTheDecoder) {
    const char* inputs[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYmFy", "Zm9v\r\nYmE=", "5qCW\n57C/5a6J",
                            "Zg=", "Zg===", "Z===", "Zm=v", "@@@@", "Zm9vY", "Zg==Zg==", " Zm9v"};
    // The list does not mark which inputs are valid; both functions just have to agree on each.
    for (const char* in : inputs) {
        std::string out;
        bool decoded = base::base64Decode(in, out);
        auto size = base::base64DecodedSize(in);
        ASSERT_EQ(size.has_value(), decoded) << in;
        if (decoded) {
            EXPECT_EQ(*size, out.size()) << in;
        }
    }
    std::string out;
    ASSERT_TRUE(base::base64Decode("5qCW\n57C/5a6J", out));
    EXPECT_EQ(out, "栖簿安");
    // Round trip of every byte value, against glib's decoder.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    std::string encoded = base::base64Encode(bytes);
    ASSERT_TRUE(base::base64Decode(encoded, out));
    EXPECT_EQ(out, bytes);
    gsize n = 0;
    guchar* g = g_base64_decode(encoded.c_str(), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g), n), bytes);
    g_free(g);
}

}  // namespace
