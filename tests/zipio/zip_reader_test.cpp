/*
 * Exercises the zipio reading functions on small archives that the tests build themselves with
 * libzip in a temporary directory. Each test writes its files, opens an archive through zipio, and
 * compares the results with a table of cases or a single expected failure. Entries are addressed
 * by index, so the order in which they are written fixes which expectation applies to them. The
 * helpers report problems as gtest failures but cannot end the calling test, which is why callers
 * check the opened archive again before using it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "zipio/zip_reader.h"

namespace {

using tbtest::TempDir;
using Failure = zipio::BoundedReader::Failure;

// One entry to write: its bytes, stored or deflated, and what else it is made.
struct Written {
    std::string name, bytes;
    bool deflate = false;
    mode_t mode = S_IFREG | 0600;  // 0: no Unix attributes
    const char* password = nullptr;
};

// An ASSERT in here returns from this helper only; the calling test is marked failed but runs on.
void writeZip(const std::string& path, const std::vector<Written>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        // The final 0 leaves ownership of the bytes with the caller. libzip reads them only when
        // the archive is closed, so the entries must outlive zip_close; the reference parameter
        // ensures that.
        zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << zip_strerror(z);
        auto idx = static_cast<zip_uint64_t>(i);
        ASSERT_EQ(zip_set_file_compression(z, idx, e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0), 0);
        if (e.mode) {
            // Unix modes sit in the upper 16 bits of a ZIP entry's external attributes, hence the
            // shift.
            ASSERT_EQ(zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16), 0);
        }
        if (e.password) {
            ASSERT_EQ(zip_file_set_encryption(z, idx, ZIP_EM_AES_256, e.password), 0) << zip_strerror(z);
        }
    }
    // The archive is written out here, so errors in compressing, encrypting or saving show up at
    // this call.
    ASSERT_EQ(zip_close(z), 0);
}

zipio::Archive opened(const std::string& path) {
    zipio::Opened o = zipio::openArchive(path, true);
    EXPECT_TRUE(o.zip) << path;
    // A member of a local object is not moved implicitly on return, so the move is spelled out.
    return std::move(o.zip);
}

// Reads the entry through a reader of that limit: the bytes handed out, and the failure.
std::pair<std::string, Failure> readAll(zip_t* z, zip_uint64_t index, std::uint64_t limit) {
    auto in = zipio::BoundedReader::open(z, index, limit);
    EXPECT_TRUE(in);
    // EXPECT_TRUE does not stop the function, so this guards the null reader. No test here expects
    // Damaged, so a failed open cannot pass for an expected result.
    if (!in) return {"", Failure::Damaged};
    std::string out;
    char buf[7];  // small reads, so a limit is passed in the middle of a read
    // Zero and negative results both end the loop; the failure asked for afterwards tells a normal
    // end from an error.
    for (long long n; (n = in->read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return {out, in->failure()};
}

}  // namespace

TEST(ZipOpen, TellsAMissingFileAnUnreadableOneAndOneThatIsNoZip) {
    TempDir dir;
    tbtest::writeFile(dir.file("text.zip"), "PK not really a zip");
    writeZip(dir.file("good.zip"), {{"a.txt", "a"}});
    // A path that exists but holds no archive, such as the directory itself or the text file, is
    // expected to set neither flag and leave err at 0.
    struct Case {
        std::string path;
        bool opens, missing, unreadable;
        int err;
    } cases[] = {
        {dir.file("good.zip"), true, false, false, 0},
        {dir.file("none.zip"), false, true, false, 0},
        // A file where a folder should be: libzip's stat fails, the errno tells why.
        {dir.file("good.zip/inner.zip"), false, false, true, ENOTDIR},
        {dir.path(), false, false, false, 0},
        {dir.file("text.zip"), false, false, false, 0},
    };
    for (const auto& c : cases) {
        zipio::Opened o = zipio::openArchive(c.path);
        EXPECT_EQ(static_cast<bool>(o.zip), c.opens) << c.path;
        EXPECT_EQ(o.missing, c.missing) << c.path;
        EXPECT_EQ(o.unreadable, c.unreadable) << c.path;
        EXPECT_EQ(o.err, c.err) << c.path;
    }
}

TEST(ZipEntries, InfoTellsSizeLinksFoldersAndEncryption) {
    TempDir dir;
    const std::string path = dir.file("kinds.zip");
    // The sizes expected below are those of the original contents: 1000 for the deflated entry, 6
    // for the encrypted "hidden", and 6 for the link, whose content is its target path.
    writeZip(path, {{"plain.txt", "twelve bytes"},
                    {"packed.txt", std::string(1000, 'x'), true},
                    {"link", "target", false, S_IFLNK | 0777},
                    {"folder/", "", false, S_IFDIR | 0700},
                    {"bare.txt", "abc", false, 0},
                    {"secret.txt", "hidden", true, S_IFREG | 0600, "pw"}});
    zipio::Archive z = opened(path);
    ASSERT_TRUE(z);
    EXPECT_EQ(zipio::entryCount(z.get()), 6u);
    struct Case {
        std::string name;
        std::uint64_t size;
        bool link, special, encrypted;
    } cases[] = {
        {"plain.txt", 12, false, false, false}, {"packed.txt", 1000, false, false, false},
        {"link", 6, true, false, false},        {"folder/", 0, false, true, false},
        {"bare.txt", 3, false, false, false},   {"secret.txt", 6, false, false, true},
    };
    for (zip_uint64_t i = 0; i < 6; ++i) {
        auto e = zipio::entryInfo(z.get(), i);
        ASSERT_TRUE(e) << i;
        const Case& c = cases[i];
        EXPECT_EQ(e->name, c.name);
        EXPECT_TRUE(e->declaresSize) << c.name;
        EXPECT_EQ(e->size, c.size) << c.name;
        EXPECT_EQ(e->link, c.link) << c.name;
        EXPECT_EQ(e->special, c.special) << c.name;
        EXPECT_EQ(e->encrypted, c.encrypted) << c.name;
    }
    // Six entries have indexes 0 to 5, so 6 is the first one out of range.
    EXPECT_FALSE(zipio::entryInfo(z.get(), 6));
}

TEST(ZipRead, CountsTheInflatedBytesAgainstTheLimit) {
    TempDir dir;
    const std::string path = dir.file("sizes.zip");
    const std::string bytes(100, 'y');
    writeZip(path, {{"stored", bytes}, {"deflated", bytes, true}});
    zipio::Archive z = opened(path);
    ASSERT_TRUE(z);
    // The read that would pass the limit hands out nothing, so the count stops at a multiple of
    // the 7-byte buffer. With limit 99, fourteen reads give 98 bytes and the next would reach 100;
    // with limit 50, seven reads give 49. A limit equal to the size, 100, is not exceeded.
    struct Case {
        zip_uint64_t index;
        std::uint64_t limit;
        std::size_t handedOut;
        Failure failure;
    } cases[] = {
        {0, 100, 100, Failure::None}, {0, 1000, 100, Failure::None},  {0, 99, 98, Failure::TooBig},
        {1, 100, 100, Failure::None}, {1, 50, 49, Failure::TooBig},   {1, 0, 0, Failure::TooBig},
    };
    for (const auto& c : cases) {
        auto [got, failure] = readAll(z.get(), c.index, c.limit);
        EXPECT_EQ(got, bytes.substr(0, c.handedOut)) << c.index << " limit " << c.limit;
        EXPECT_EQ(failure, c.failure) << c.index << " limit " << c.limit;
    }
}

TEST(ZipRead, TellsBytesThatFailTheirChecksum) {
    TempDir dir;
    const std::string path = dir.file("crc.zip");
    writeZip(path, {{"a.txt", "the bytes of the entry"}});
    // A stored entry's bytes are in the file as they are: one changed fails the CRC-32.
    std::string raw = tbtest::readFile(path);
    std::size_t at = raw.find("the bytes");
    ASSERT_NE(at, std::string::npos);
    // Replacing one character keeps the file's length, so the offsets and sizes recorded in the
    // archive still hold and only the checksum disagrees.
    raw[at] = 'T';
    tbtest::writeFile(path, raw);
    zipio::Archive z = opened(path);
    ASSERT_TRUE(z);
    // The entry has 22 bytes, so a limit of 1000 keeps TooBig from hiding the checksum failure.
    auto [got, failure] = readAll(z.get(), 0, 1000);
    EXPECT_EQ(failure, Failure::BadChecksum);
}
