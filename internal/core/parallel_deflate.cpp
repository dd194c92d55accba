/*
 * Compresses a file in parallel and hands the result to libzip as a ready deflate stream. In
 * deflateFile workers draw piece numbers from a shared counter, read and deflate their piece, and
 * leave the data and CRC in the slot of that number; after the join the slots are put together in
 * file order. deflatedSource wraps the result in a callback source, and serve answers libzip's
 * commands from it. The pieces stay in memory until the last shared owner lets go.
 */
#include "core/parallel_deflate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "core/files.h"

namespace core {
namespace {

// Large enough that the lost matches across pieces cost almost nothing, small enough that
// every thread gets several.
constexpr std::size_t kPiece = 4u << 20;

// Closes the descriptor on each way out of deflateFile, after the workers using it have been
// joined.
struct Input {
    int fd = -1;
    ~Input() {
        if (fd >= 0) ::close(fd);
    }
};

// Fills buf to its present size, going on after short reads. pread takes its own offset and leaves
// the file position alone, so several threads can share one descriptor. Reaching the end early is
// an error, since the size was fixed beforehand.
base::Status readPiece(int fd, std::uint64_t at, std::string& buf, const std::string& path) {
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return platformError("read", path, errno);
        if (n == 0) return base::Error("file shrank while read: " + path);
        got += static_cast<std::size_t>(n);
    }
    return {};
}

// One piece as raw deflate; a piece that is not the last ends on a byte boundary after a
// sync flush, and none refers back into another, so they join into one stream.
base::Result<std::string> deflatePiece(const std::string& in, int level, bool last) {
    z_stream zs{};
    // Negative window bits ask zlib for raw deflate without header or trailer, which would
    // otherwise stand in the middle of the joined stream.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return base::Error("deflateInit2 failed");
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc = Z_OK;
    do {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        // Worked out again each round because the resize may have moved the buffer.
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = deflate(&zs, flush);
    } while (rc == Z_OK && (last || zs.avail_out == 0 || zs.avail_in > 0));
    // Z_BUF_ERROR is accepted for a piece that is not the last: if the output was filled exactly,
    // the extra round finds nothing more to write and zlib reports it that way.
    const bool done = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_in == 0;
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (!done) return base::Error("deflate failed");
    return out;
}

// The reading position of one source, with its share of the data so the pieces outlive the
// caller's pointer.
struct SourceState {
    std::shared_ptr<const Deflated> d;
    std::size_t piece = 0, offset = 0;
    zip_error_t error;
};

zip_int64_t serve(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<SourceState*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Opening rewinds, so the source can be read from the start again.
        s->piece = 0;
        s->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t done = 0;
        auto* out = static_cast<char*>(data);
        // Fills the request across piece borders. With pieces of 5 and 3 bytes and len 6, the
        // first call copies 5 + 1 and stops at offset 1 of the second piece, the next returns 2,
        // and the one after returns 0 for the end.
        while (done < len && s->piece < s->d->pieces.size()) {
            const std::string& p = s->d->pieces[s->piece];
            std::size_t n = std::min<std::size_t>(p.size() - s->offset, len - done);
            std::memcpy(out + done, p.data() + s->offset, n);
            done += n;
            s->offset += n;
            if (s->offset == p.size()) {
                ++s->piece;
                s->offset = 0;
            }
        }
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st) return -1;
        zip_stat_init(st);
        // Flags tell libzip which fields to believe, so each one named here must be set below.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME |
                    ZIP_STAT_ENCRYPTION_METHOD;
        st->size = s->d->size;
        st->comp_size = s->d->compressedSize;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = s->d->crc;
        st->mtime = s->d->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // libzip's last call for this source; the state must not be touched afterwards.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Must name the commands handled above; -1 ends the list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

base::Result<Deflated> deflateFile(const std::string& path, int level, unsigned threads) {
    Input in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return platformError("open", path, errno);
    struct stat st{};
    if (::fstat(in.fd, &st) != 0) return platformError("stat", path, errno);
    Deflated d;
    d.size = static_cast<std::uint64_t>(st.st_size);
    d.mtime = st.st_mtime;
    // Rounds up: 9 MiB makes 3 pieces of 4, 4 and 1 MiB. An empty file still gets one piece,
    // because the stream needs its final block.
    const std::size_t count = std::max<std::size_t>(1, (d.size + kPiece - 1) / kPiece);
    std::vector<std::optional<base::Result<std::string>>> out(count);
    std::vector<std::uint32_t> crcs(count);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        std::string buf;
        // The atomic counter gives each index to one worker, so the slots in out and crcs need no
        // lock.
        for (std::size_t i; (i = next++) < count;) {
            const std::uint64_t at = i * kPiece;
            // The inner min keeps the unsigned subtraction from wrapping. In the 9 MiB file the
            // piece at 8 MiB gets 1 MiB.
            buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, d.size - std::min(d.size, at))));
            if (auto r = readPiece(in.fd, at, buf, path); !r) {
                // The worker records the error and moves on, so each slot is filled when the
                // results are read below.
                out[i] = r.error();
                continue;
            }
            crcs[i] = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(buf.size())));
            out[i] = deflatePiece(buf, level, i + 1 == count);
        }
    };
    {
        auto n = static_cast<unsigned>(std::min<std::size_t>(count, std::max(1u, threads)));
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread works too; a thread count of 0 is treated as 1.
        for (unsigned t = 1; t < n; ++t) pool.emplace_back(worker);
        worker();
        for (auto& t : pool) t.join();
    }
    d.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    for (std::size_t i = 0; i < count; ++i) {
        if (!*out[i]) return out[i]->error();
        const std::uint64_t len = std::min<std::uint64_t>(kPiece, d.size - std::min(d.size, i * kPiece));
        // Combining needs the length of the piece before compression, and the pieces must come in
        // file order.
        d.crc = static_cast<std::uint32_t>(crc32_combine(d.crc, crcs[i], static_cast<z_off_t>(len)));
        d.compressedSize += out[i]->value().size();
        d.pieces.push_back(std::move(out[i]->value()));
    }
    return d;
}

// On success the state belongs to libzip and is deleted by ZIP_SOURCE_FREE; when no source is
// made, it is deleted here.
zip_source_t* deflatedSource(zip_t* z, std::shared_ptr<const Deflated> d) {
    auto* s = new SourceState{std::move(d), 0, 0, {}};
    zip_error_init(&s->error);
    zip_source_t* src = zip_source_function(z, serve, s);
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
    }
    return src;
}

}  // namespace core
