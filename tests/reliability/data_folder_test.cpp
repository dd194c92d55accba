// The data folder holds the ledger, the accounts' password hashes and the pictures: it is the
// user's alone. A new folder is made so whatever the umask, and a folder an earlier version
// left readable by others is narrowed at the next start, without touching what is not ours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/images.h"
#include "core/store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets the process umask for one test and puts the old one back afterwards.
class UmaskGuard {
public:
    explicit UmaskGuard(mode_t m) : old_(::umask(m)) {}
    ~UmaskGuard() { ::umask(old_); }

private:
    mode_t old_;
};

base::Result<std::unique_ptr<core::Store>> openAt(const std::string& dir) {
    setenv("TALLOWBROOK_DATA_DIR", dir.c_str(), 1);
    auto s = core::Store::Open();
    unsetenv("TALLOWBROOK_DATA_DIR");
    return s;
}

// -1 when the path does not exist.
int modeOf(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

const char* const kPicture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";

struct Expect {
    const char* what;
    std::string path;
    int mode;
};

// What every data folder holds after useStore, and the mode each must have.
std::vector<Expect> ownModes(const std::string& dir, const std::string& picture) {
    const std::string db = dir + "/tallowbrook.db";
    return {
        {"data folder", dir, 0700},
        {"picture folder", dir + "/images", 0700},
        {"asset's picture folder", dir + "/images/ZC-2024-0001", 0700},
        {"picture", picture, 0600},
        {"database", db, 0600},
        {"write-ahead log", db + "-wal", 0600},
        {"log index", db + "-shm", 0600},
    };
}

void expectModes(const std::vector<Expect>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.path), c.mode) << c.what << " " << c.path << std::oct << " has "
                                          << modeOf(c.path) << ", wants " << c.mode;
}

// Opens the store, writes a setting (so the write-ahead log and its index exist) and one
// picture; gives the picture's path. The store stays open in `s`.
std::string useStore(const std::string& dir, std::unique_ptr<core::Store>& s) {
    auto opened = openAt(dir);
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    if (!opened) return "";
    s = std::move(*opened);
    EXPECT_TRUE(s->SetSetting("k", "v").ok());
    auto pic = core::saveImageData(*s, "ZC-2024-0001", "a.png", kPicture, 0);
    EXPECT_TRUE(pic.ok()) << pic.error().text();
    return pic ? *pic : "";
}

TEST(DataFolder, ANewOneIsTheOwnersAloneUnderAPermissiveUmask) {
    UmaskGuard umask(022);
    tbtest::TempDir tmp;
    const std::string dir = tmp.file("made/data");
    std::unique_ptr<core::Store> s;
    const std::string picture = useStore(dir, s);
    ASSERT_TRUE(s);
    auto want = ownModes(dir, picture);
    want.push_back({"created parent", tmp.file("made"), 0700});
    expectModes(want);
    EXPECT_TRUE(s->Close().ok());
}

TEST(DataFolder, OneLeftReadableByOthersIsNarrowedAtTheNextStart) {
    UmaskGuard umask(022);
    tbtest::TempDir tmp;
    const std::string dir = tmp.file("data");
    const std::string db = dir + "/tallowbrook.db";
    std::string picture;
    {
        std::unique_ptr<core::Store> s;
        picture = useStore(dir, s);
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->Close().ok());
    }
    // What an earlier version left: everything readable by everyone, a log pair beside the
    // database, and a link in the picture folder to a file that is not ours.
    const std::string outside = tmp.file("outside.png");
    std::ofstream(outside) << "x";
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/images/link.png").c_str()), 0);
    std::ofstream(db + "-wal");
    std::ofstream(db + "-shm");
    for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
             {dir, 0755}, {dir + "/images", 0755}, {dir + "/images/ZC-2024-0001", 0755},
             {picture, 0644}, {db, 0644}, {db + "-wal", 0644}, {db + "-shm", 0644},
             {outside, 0644}})
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;

    auto s = openAt(dir);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_TRUE((*s)->SetSetting("k", "w").ok());
    EXPECT_EQ(*(*s)->GetSetting("k"), "w");
    auto want = ownModes(dir, picture);
    want.push_back({"file behind a link", outside, 0644});
    expectModes(want);
    EXPECT_TRUE((*s)->Close().ok());
}

TEST(DataFolder, OneReachedThroughALinkIsNarrowedWhereItLies) {
    UmaskGuard umask(022);
    tbtest::TempDir tmp;
    const std::string real = tmp.file("real"), link = tmp.file("link");
    ASSERT_TRUE(fs::create_directory(real));
    ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::unique_ptr<core::Store> s;
    const std::string picture = useStore(link, s);
    ASSERT_TRUE(s);
    const std::string name = fs::path(picture).filename().string();
    expectModes(ownModes(real, real + "/images/ZC-2024-0001/" + name));
    EXPECT_TRUE(s->Close().ok());
}

}  // namespace
