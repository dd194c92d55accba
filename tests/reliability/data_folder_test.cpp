// The data folder holds the ledger, the accounts' password hashes, the pictures and the
// attachments: it is the user's alone. A new folder is made so whatever the umask, and a folder an earlier version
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

#include "core/ledger/assets.h"
#include "core/ledger/attachments.h"
#include "core/ledger/images.h"
#include "core/store/store.h"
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

// The files useStore writes.
struct Written {
    std::string picture, attachment;
};

// What every data folder holds after useStore, and the mode each must have.
std::vector<Expect> ownModes(const std::string& dir, const Written& w) {
    const std::string db = dir + "/tallowbrook.db";
    return {
        {"data folder", dir, 0700},
        {"picture folder", dir + "/images", 0700},
        {"asset's picture folder", dir + "/images/ZC-2024-0001", 0700},
        {"picture", w.picture, 0600},
        {"attachment folder", dir + "/attachments", 0700},
        {"asset's attachment folder", fs::path(w.attachment).parent_path().string(), 0700},
        {"attachment", w.attachment, 0600},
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

// Opens the store, writes a setting (so the write-ahead log and its index exist), one picture
// and an asset with one attachment copied from `source`. The store stays open in `s`.
Written useStore(const std::string& dir, const std::string& source, std::unique_ptr<core::Store>& s) {
    auto opened = openAt(dir);
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    if (!opened) return {};
    s = std::move(*opened);
    EXPECT_TRUE(s->SetSetting("k", "v").ok());
    Written w;
    auto pic = core::saveImageData(*s, "ZC-2024-0001", "a.png", kPicture, 0);
    EXPECT_TRUE(pic.ok()) << pic.error().text();
    if (pic) w.picture = *pic;
    std::ofstream(source) << "invoice";
    core::AssetInput in;
    in.name = "投影仪";
    in.category = "电子设备";
    in.dept = "财务部";
    in.owner = "张三";
    in.purchaseDate = "2024-01-15";
    in.price = 3000;
    auto asset = core::SaveAsset(*s, in);
    EXPECT_TRUE(asset.ok()) << asset.error().text();
    if (!asset) return w;
    auto added = core::AddAssetAttachment(*s, asset->assetNo, source);
    EXPECT_TRUE(added.ok()) << added.error().text();
    if (added) w.attachment = added->filePath;
    return w;
}

TEST(DataFolder, ANewOneIsTheOwnersAloneUnderAPermissiveUmask) {
    UmaskGuard umask(022);
    tbtest::TempDir tmp;
    const std::string dir = tmp.file("made/data");
    std::unique_ptr<core::Store> s;
    const Written written = useStore(dir, tmp.file("发票.pdf"), s);
    ASSERT_TRUE(s);
    auto want = ownModes(dir, written);
    want.push_back({"created parent", tmp.file("made"), 0700});
    expectModes(want);
    EXPECT_TRUE(s->Close().ok());
}

TEST(DataFolder, OneLeftReadableByOthersIsNarrowedAtTheNextStart) {
    UmaskGuard umask(022);
    tbtest::TempDir tmp;
    const std::string dir = tmp.file("data");
    const std::string db = dir + "/tallowbrook.db";
    Written written;
    {
        std::unique_ptr<core::Store> s;
        written = useStore(dir, tmp.file("发票.pdf"), s);
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->Close().ok());
    }
    const std::string& picture = written.picture;
    const std::string& attachment = written.attachment;
    const std::string attachmentFolder = fs::path(attachment).parent_path().string();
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
             {dir + "/attachments", 0755}, {attachmentFolder, 0755}, {attachment, 0644},
             {outside, 0644}})
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;

    auto s = openAt(dir);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_TRUE((*s)->SetSetting("k", "w").ok());
    EXPECT_EQ(*(*s)->GetSetting("k"), "w");
    auto want = ownModes(dir, written);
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
    const Written written = useStore(link, tmp.file("发票.pdf"), s);
    ASSERT_TRUE(s);
    // The same files, named where they lie.
    const fs::path attachment(written.attachment);
    expectModes(ownModes(real, {real + "/images/ZC-2024-0001/" + fs::path(written.picture).filename().string(),
                                real + "/attachments/" + attachment.parent_path().filename().string() + "/" +
                                    attachment.filename().string()}));
    EXPECT_TRUE(s->Close().ok());
}

}  // namespace
