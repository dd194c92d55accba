/*
 * Opens zip archives through libzip, describes their entries and inflates them under a byte limit.
 * Callers get an Opened first and pass its handle to the other functions, so it has to outlive
 * each BoundedReader made from it. Sizes from the directory are only declarations; BoundedReader
 * counts what really comes out.
 */
#include "zipio/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace zipio {

Opened openArchive(const std::string& path, bool checkConsistency) {
    Opened out;
    int err = 0;
    out.zip.reset(zip_open(path.c_str(), ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0), &err));
    if (out.zip) return out;
    out.missing = err == ZIP_ER_NOENT;
    if (err == ZIP_ER_OPEN || err == ZIP_ER_READ) {
        // libzip keeps no errno here: the file opened once more tells why.
        int fd = platform::openFile(platform::pathFromUtf8(path), platform::Open::Read);
        // When the second try succeeds there is no errno to report, so EIO stands in.
        out.err = fd < 0 ? errno : EIO;
        if (fd >= 0) ::close(fd);
        out.unreadable = true;
    }
    return out;
}

std::optional<std::uint64_t> entryCount(zip_t* z) {
    zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

std::optional<EntryInfo> entryInfo(zip_t* z, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    // A field of st means something only when its bit in valid is set; an entry without a name is
    // given up.
    if (zip_stat_index(z, index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return std::nullopt;
    EntryInfo e;
    e.name = st.name;
    e.declaresSize = (st.valid & ZIP_STAT_SIZE) != 0;
    e.size = e.declaresSize ? st.size : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t os = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(z, index, 0, &os, &attr) == 0 && os == ZIP_OPSYS_UNIX) {
        // Unix hosts keep the mode in the upper 16 bits: 0xA1FF0000 gives octal 120777, a link,
        // and 0x41ED0000 gives 40755, a folder and so special. Mode 0 records no type and sets
        // neither flag.
        const mode_t mode = static_cast<mode_t>(attr >> 16);
        e.link = S_ISLNK(mode);
        e.special = mode != 0 && !e.link && !S_ISREG(mode);
    }
    return e;
}

std::optional<BoundedReader> BoundedReader::open(zip_t* z, zip_uint64_t index, std::uint64_t limit) {
    Entry f(zip_fopen_index(z, index, 0));
    if (!f) return std::nullopt;
    return BoundedReader(std::move(f), limit);
}

long long BoundedReader::read(char* into, std::size_t cap) {
    // A failure is final: later calls repeat -1 without touching the entry.
    if (failure_ != Failure::None) return -1;
    zip_int64_t n = zip_fread(entry_.get(), into, cap);
    if (n < 0) {
        // libzip compares the checksum at the entry's end, so bytes handed out earlier are
        // confirmed only once a read returns 0.
        failure_ = zip_file_get_error(entry_.get())->zip_err == ZIP_ER_CRC ? Failure::BadChecksum : Failure::Damaged;
        return -1;
    }
    read_ += static_cast<std::uint64_t>(n);
    // With a limit of 10 and reads of 4 bytes, the totals 4 and 8 pass and 12 fails; exactly 10
    // would pass.
    if (read_ > limit_) {
        failure_ = Failure::TooBig;
        return -1;
    }
    return n;
}

}  // namespace zipio
