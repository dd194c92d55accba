// The parallel deflate against zlib's own inflate: files of sizes around the piece size, each
// inflated as one raw stream back to its bytes with the combined CRC-32, also with fewer
// threads than pieces so the writer's window holds them back.
#include "core/backup/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

std::string deflateTestBytes(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 7;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text that repeats, half noise: both kinds of block.
        s[i] = (i / 4096) % 2 ? static_cast<char>(x >> 24) : "ledger rows "[i % 12];
    }
    return s;
}

std::string deflateTestInflate(const core::Deflated& d, int& rc) {
    std::string in = d.data;
    z_stream zs{};
    inflateInit2(&zs, -15);
    std::string out(d.size + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_FINISH);
    EXPECT_EQ(zs.avail_in, 0u) << "nothing after the end of the stream";
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(ParallelDeflate, PiecesJoinIntoOneStreamOfTheFileWithItsCrc) {
    const std::size_t piece = 4u << 20;
    const struct {
        const char* name;
        std::size_t size;
        unsigned threads;
    } cases[] = {
        {"empty", 0, 4},          {"one byte", 1, 4},           {"just under a piece", piece - 1, 4},
        {"one piece", piece, 4},  {"just over", piece + 1, 4},  {"several pieces", piece * 5 / 2, 4},
        {"one thread", piece * 3, 1},
    };
    tbtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = deflateTestBytes(c.size);
        const std::string path = dir.file("in.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        auto d = core::deflateFile(path, 1, c.threads);
        ASSERT_TRUE(d.ok()) << d.error().text();
        EXPECT_EQ(d->size, c.size);
        int rc = 0;
        EXPECT_EQ(deflateTestInflate(*d, rc), bytes);
        EXPECT_EQ(rc, Z_STREAM_END);
        EXPECT_EQ(d->crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    }
}

// Each piece inflates on its own to its share of the file, and only as what it is: the last
// alone ends the stream, and a piece told a size other than its own is refused.
TEST(ParallelDeflate, EachPieceInflatesAloneToItsShare) {
    const std::size_t piece = core::kDeflatePiece;
    tbtest::TempDir dir;
    const std::string bytes = deflateTestBytes(piece * 5 / 2);
    const std::string path = dir.file("in.bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    auto d = core::deflateFile(path, 1, 3);
    ASSERT_TRUE(d.ok()) << d.error().text();
    ASSERT_EQ(d->pieces.size(), 3u);
    std::size_t at = 0;
    for (std::size_t i = 0; i < d->pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string in = d->data.substr(at, d->pieces[i]);
        at += d->pieces[i];
        const bool last = i + 1 == d->pieces.size();
        const std::size_t size = core::deflatePieceLength(bytes.size(), i);
        auto out = core::inflatePiece(in, size, last);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(*out, bytes.substr(i * piece, size));
        EXPECT_FALSE(core::inflatePiece(in, size, !last).ok()) << "told the wrong place in the stream";
        EXPECT_FALSE(core::inflatePiece(in, size - 1, last).ok()) << "inflates to more than told";
        EXPECT_FALSE(core::inflatePiece(in, size + 1, last).ok()) << "inflates to less than told";
        EXPECT_FALSE(core::inflatePiece(in.substr(0, in.size() - 1), size, last).ok()) << "cut short";
    }
    EXPECT_EQ(at, d->data.size());
}

TEST(ParallelDeflate, AMissingFileAnswersItsError) {
    tbtest::TempDir dir;
    EXPECT_FALSE(core::deflateFile(dir.file("absent.bin"), 1, 2).ok());
}

}  // namespace
