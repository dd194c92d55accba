// Reading a zip archive that came from outside, through libzip: handles that close
// themselves, an opening that tells a file that cannot be read from one that is no archive,
// and the checks made before and while an entry is inflated (the number of entries, a link, a
// folder or an encrypted entry, the declared and the actual inflated size; a stored size may
// lie, so the bytes are counted as they come).
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zipio {

struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct Close {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, Discard>;  // opened for reading: never written back
using Entry = std::unique_ptr<zip_file_t, Close>;

struct Opened {
    Archive zip;              // null when the archive did not open, for one of these reasons:
    bool missing = false;     // there is no such file
    bool unreadable = false;  // the file could not be read (errno in err)
    int err = 0;              // (neither: it is no zip archive)
};

// Opens `path` read-only; `checkConsistency` also has libzip check the central directory
// against the local headers.
Opened openArchive(const std::string& path, bool checkConsistency = false);

// The number of entries the central directory lists, or nothing when libzip cannot tell.
std::optional<std::uint64_t> entryCount(zip_t* z);

// What one entry is, from its directory record.
struct EntryInfo {
    std::string name;             // as stored, in no particular encoding
    std::uint64_t size = 0;       // the inflated size it declares (0 when it declares none)
    bool declaresSize = false;
    bool encrypted = false;
    bool link = false;            // a Unix symbolic link
    bool special = false;         // a Unix folder, device or other non-regular file
};
std::optional<EntryInfo> entryInfo(zip_t* z, zip_uint64_t index);

// An entry's inflated bytes, counted against `limit` as they come.
class BoundedReader {
public:
    enum class Failure { None, Damaged, BadChecksum, TooBig };
    BoundedReader(Entry entry, std::uint64_t limit) : entry_(std::move(entry)), limit_(limit) {}
    // Opens the entry at `index` (nothing when libzip cannot).
    static std::optional<BoundedReader> open(zip_t* z, zip_uint64_t index, std::uint64_t limit);

    // Up to `cap` bytes into `into`: 0 at the end, -1 on a failure (told by failure()). The
    // bytes that go past the limit are not handed out.
    long long read(char* into, std::size_t cap);
    Failure failure() const { return failure_; }
    std::uint64_t bytesRead() const { return read_; }

private:
    Entry entry_;
    std::uint64_t limit_;
    std::uint64_t read_ = 0;
    Failure failure_ = Failure::None;
};

}  // namespace zipio
