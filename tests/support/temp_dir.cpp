/*
 * Gives tests a throwaway data folder, a store opened on it, a clock they control and ways to look
 * at the files left behind. The store finds its folder through an environment variable, and the
 * clock is installed through a global hook, so both fixtures change state of the whole process and
 * undo it when destroyed.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/store/data_folder.h"

namespace tbtest {

std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the walk quietly, so a folder that does not exist gives an empty list.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> workLeft(const std::string& dataDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (const core::RestorePlaces& p : {core::restorePlaces(dataDir), core::earlierRestorePlaces(dataDir)})
        for (const std::string& place : {p.staged, p.incoming, p.aside, p.marker})
            if (fs::exists(fs::symlink_status(place, ec))) out.push_back(fs::relative(place, dataDir).string());
    for (const core::WorkFolders& w : {core::backupWorkFolders(dataDir), core::earlierBackupWorkFolders(dataDir)})
        for (auto it = fs::directory_iterator(w.in, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->path().filename().string().rfind(w.prefix, 0) == 0)
                out.push_back(fs::relative(it->path(), dataDir).string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent, and there is then no folder to make.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tallowbrook-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards tmpl holds the real folder name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write permission away; give it back so the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // Each folder gets its permissions back before the increment steps into it; otherwise the walk
    // would stop at a locked one.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

StoreFixture::StoreFixture() { reopen(); }

StoreFixture::~StoreFixture() {
    if (store_) (void)store_->Close();
    unsetenv("TALLOWBROOK_DATA_DIR");
}

void StoreFixture::close() {
    if (store_) (void)store_->Close();
    store_.reset();
}

void StoreFixture::reopen() {
    // The old store has to let go of the folder's lock before the same folder is opened again.
    close();
    setenv("TALLOWBROOK_DATA_DIR", dir_.path().c_str(), 1);
    auto s = core::Store::Open();
    if (!s) throw std::runtime_error("Store::Open failed: " + s.error().text());
    store_ = std::move(*s);
}

FixedClock::FixedClock(const core::LocalTime& t) {
    set(t);
    // The hook reads t_ through this object at each call, so set and advanceSeconds take effect at
    // once. The destructor has to take the hook out before t_ is gone.
    core::setClock([this] { return t_; });
}

FixedClock::~FixedClock() { core::setClock(nullptr); }

void FixedClock::set(const core::LocalTime& t) { t_ = core::fromLocal(t); }

void FixedClock::advanceSeconds(int s) { t_ += std::chrono::seconds(s); }

}  // namespace tbtest
