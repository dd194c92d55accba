// Each library the Windows program links, used once, with Chinese paths wherever the library
// opens a file itself.
// httplib brings winsock2.h, which must come before windows.h.
#include <httplib.h>
#include <windows.h>
#include <bcrypt.h>

#include <crypt.h>
#include <expat.h>
#include <freexl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <png.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zint.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// u8string() gives UTF-8 whatever the system's code page; string() on Windows would convert to
// that code page and could lose the Chinese characters.
std::string utf8(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The detour through char8_t tells the path that the bytes are UTF-8. Built from plain char text,
// a Windows path would read them in the active code page.
fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// A folder with a Chinese name of this process's own (CTest runs the cases side by side),
// removed at exit.
struct WorkFolder {
    fs::path path = fs::temp_directory_path() / fromUtf8("栖簿安-库检查-" + std::to_string(GetCurrentProcessId()));
    WorkFolder() { fs::create_directories(path); }
    ~WorkFolder() {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path workFolder() {
    // Made on the first call and destroyed at normal exit, so a run whose cases need no files
    // makes no folder.
    static const WorkFolder folder;
    return folder.path;
}

TEST(WindowsLibs, SqliteAtAChinesePath) {
    const fs::path file = workFolder() / fromUtf8("资产.db");
    sqlite3* db = nullptr;
    // SQLite takes the file name as UTF-8 on Windows too, hence utf8() rather than the path's own
    // wide text.
    ASSERT_EQ(sqlite3_open_v2(utf8(file).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(name TEXT); INSERT INTO t VALUES ('办公桌')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Packs the name into a JSON object and takes it out again, so the answer is right only if
    // both the stored text and the built-in JSON functions work.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT json_extract(json_object('n', name), '$.n') FROM t", -1, &st,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "办公桌");
    sqlite3_finalize(st);
    // Debian's options that change what a statement answers or what the file holds.
    for (const char* option : {"SECURE_DELETE", "LIKE_DOESNT_MATCH_BLOBS", "DEFAULT_RECURSIVE_TRIGGERS",
                               "MAX_VARIABLE_NUMBER=250000", "ENABLE_MATH_FUNCTIONS", "USE_URI"})
        EXPECT_TRUE(sqlite3_compileoption_used(option)) << option;
    sqlite3_close(db);
    // Looks the file up by its wide path: had SQLite misread the UTF-8 name, the database would
    // lie under another one.
    EXPECT_TRUE(fs::exists(file));
}

TEST(WindowsLibs, BcryptWithSaltFromBCryptGenRandom) {
    unsigned char random[16];
    // bcrypt's salt is 16 bytes, and the call returns 0 on success.
    ASSERT_EQ(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(crypt_gensalt_rn("$2b$", 5, reinterpret_cast<const char*>(random), sizeof random, salt, sizeof salt),
              nullptr);
    crypt_data data{};
    const char* h = crypt_rn("密码123", salt, &data, sizeof data);
    ASSERT_NE(h, nullptr);
    const std::string hash = h;
    // Cost 5, meaning 2^5 = 32 rounds, is written with two digits. The 60 characters are this
    // prefix of 7, then 22 of salt and 31 of hash.
    EXPECT_EQ(hash.substr(0, 7), "$2b$05$");
    EXPECT_EQ(hash.size(), 60u);
    crypt_data again{};
    // A finished hash begins with its own method, cost and salt, so given back as the setting it
    // must produce itself again. This is how a password is checked.
    EXPECT_EQ(std::string(crypt_rn("密码123", hash.c_str(), &again, sizeof again)), hash);
}

// The character data of every <t> element of an XML document.
std::string textsOf(const std::string& xml) {
    struct State {
        bool inText = false;
        std::string out;
    } state;
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetUserData(p, &state);
    // Expat takes plain C function pointers, which only lambdas without captures can become, so
    // the handlers reach the state through the user data pointer.
    XML_SetElementHandler(
        p, [](void* u, const XML_Char* n, const XML_Char**) { static_cast<State*>(u)->inText = std::string(n) == "t"; },
        [](void* u, const XML_Char*) { static_cast<State*>(u)->inText = false; });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
        auto* st = static_cast<State*>(u);
        // Expat may hand over one text in several pieces, so they are appended.
        if (st->inText) st->out.append(s, len);
    });
    // The final 1 says that this is the whole document, so one that is cut short counts as an
    // error.
    const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok ? state.out : "(not XML)";
}

TEST(WindowsLibs, XlsxWrittenAndReadBackAtAChinesePath) {
    const std::string file = utf8(workFolder() / fromUtf8("资产清单.xlsx"));
    lxw_workbook* wb = workbook_new(file.c_str());
    ASSERT_NE(wb, nullptr);
    worksheet_write_string(workbook_add_worksheet(wb, "资产"), 0, 0, "资产名称", nullptr);
    // The file is written only by this call, which also frees the workbook; wb must not be used
    // after it.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr) << "libzip error " << err;
    zip_stat_t st;
    // Text cells are kept in this shared part of the package, not in the sheet itself. Its st.size
    // is the unpacked size, so one read into a buffer of that length should fill it.
    ASSERT_EQ(zip_stat(z, "xl/sharedStrings.xml", 0, &st), 0);
    std::string xml(st.size, '\0');
    zip_file_t* f = zip_fopen(z, "xl/sharedStrings.xml", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zip_fread(f, xml.data(), xml.size()), static_cast<zip_int64_t>(xml.size()));
    zip_fclose(f);
    zip_close(z);
    EXPECT_EQ(textsOf(xml), "资产名称");
}

TEST(WindowsLibs, QrCodeDrawnIntoAPng) {
    zint_symbol* sym = ZBarcode_Create();
    sym->symbology = BARCODE_QRCODE;
    const std::string text = "ZC-2027-0001";
    ASSERT_EQ(ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(text.data()), int(text.size())), 0);
    const int w = sym->width, h = sym->rows;
    // A QR code has 17 + 4 × version modules a side, so 21 for version 1. The twelve capitals,
    // digits and hyphens of the text are few enough for that smallest size.
    EXPECT_EQ(w, 21);  // QR version 1
    EXPECT_EQ(h, 21);

    const fs::path file = workFolder() / fromUtf8("标签.png");
    FILE* out = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then yields a value
    // other than 0 and the assertion fails.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, out);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(w);
    for (int y = 0; y < h; ++y) {
        // Zint packs eight modules into a byte, lowest bit first: x = 10 is bit 2 of byte 1. A set
        // module becomes black (0), a clear one white (255).
        for (int x = 0; x < w; ++x) row[x] = ((sym->encoded_data[y][x >> 3] >> (x & 7)) & 1) ? 0 : 255;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    ZBarcode_Delete(sym);

    FILE* in = _wfopen(file.c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, in), 8u);
    std::fclose(in);
    // png_sig_cmp answers 0 when the bytes match the PNG signature.
    EXPECT_EQ(png_sig_cmp(sig, 0, 8), 0);
}

TEST(WindowsLibs, Sha256) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        // Room for two hex digits and the terminating zero. The 32 bytes of a SHA-256 digest make
        // 64 digits.
        char b[3];
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WindowsLibs, FreexlRefusesAMissingFile) {
    const void* handle = nullptr;
    // workFolder() has made the folder by now, so only the file itself is missing.
    EXPECT_EQ(freexl_open(utf8(workFolder() / fromUtf8("没有.xls")).c_str(), &handle), FREEXL_FILE_NOT_FOUND);
}

// The repository's iconv, as FreeXL and the CSV reader use it: what is converted, what is left
// and errno for each way a conversion stops.
TEST(WindowsLibs, IconvOverWindowsCodePages) {
    // room is the output space in bytes, left the input bytes not converted. In the second case 办
    // takes 3 of the 4 bytes of room and 公 would need 3 more, so the conversion stops with E2BIG
    // and the 2 bytes of 公 left. In the UTF-16LE case the units D83D and DE00 are a pair that
    // becomes one character of 4 bytes.
    struct Case {
        const char* from;
        std::string in;
        size_t room;
        size_t result;
        int error;
        std::string out;
        size_t left;
    } cases[] = {
        {"CP936", "\xb0\xec\xb9\xab A", 32, 0, 0, "办公 A", 0},
        {"CP936", "\xb0\xec\xb9\xab", 4, size_t(-1), E2BIG, "办", 2},     // no room for 公
        {"CP936", "A\xb0", 32, size_t(-1), EINVAL, "A", 1},                 // cut short
        {"CP936", "A\xff\xff", 32, size_t(-1), EILSEQ, "A", 2},            // not a character of 936
        {"UTF-16LE", std::string("\x3d\xd8\x00\xde\x44\x00", 6), 32, 0, 0, "\xf0\x9f\x98\x80" "D", 0},
        {"CP1252", "\x80", 32, 0, 0, "€", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.out);
        iconv_t cd = iconv_open("UTF-8", c.from);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string in = c.in;
        std::string out(c.room, '\0');
        char* src = in.data();
        char* dst = out.data();
        size_t srcLeft = in.size(), dstLeft = out.size();
        // A successful call need not reset errno, so a value left from earlier would spoil the
        // cases that expect 0.
        errno = 0;
        EXPECT_EQ(iconv(cd, &src, &srcLeft, &dst, &dstLeft), c.result);
        EXPECT_EQ(errno, c.error);
        // iconv counts dstLeft down as it writes, so what is gone from the room is the converted
        // text, also when the conversion stopped early.
        EXPECT_EQ(out.substr(0, out.size() - dstLeft), c.out);
        EXPECT_EQ(srcLeft, c.left);
        // The source pointer has to rest on the first byte not converted, so that a caller can go
        // on from there: for "A\xb0" that is the second byte.
        EXPECT_EQ(src, in.data() + in.size() - c.left);
        iconv_close(cd);
    }
    EXPECT_EQ(iconv_open("UTF-8", "EBCDIC-NOPE"), reinterpret_cast<iconv_t>(-1));
    // CP936 is accepted as a source above, so it is the target UTF-16LE that is refused here.
    EXPECT_EQ(iconv_open("UTF-16LE", "CP936"), reinterpret_cast<iconv_t>(-1));
}

TEST(WindowsLibs, HeaderOnlyLibraries) {
    nlohmann::json j = nlohmann::json::parse(R"({"名称":"办公桌"})");
    EXPECT_EQ(j["名称"], "办公桌");
    httplib::Server server;
    // The server is only constructed and never told to listen.
    EXPECT_FALSE(server.is_running());
}

}  // namespace
