/*
 * Deflates a file in fixed-size pieces on worker threads and hands the results out in file order.
 * DeflateJob::start opens the file and launches the workers, which claim piece numbers under the
 * lock, read and deflate outside it, and leave the outcome in the piece's slot. next() takes the
 * lowest slot not yet taken, which moves the window that lets workers start further pieces; a
 * reader that pauses therefore soon pauses them. deflatedSource feeds the pieces to libzip,
 * deflateFile gathers them in memory, and inflatePiece checks a single one.
 */
#include "core/backup/parallel_deflate.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/store/files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace core {
namespace {

// Fills the whole of buf from offset `at`. pread leaves the descriptor's own position alone, so
// the workers can share one descriptor without a lock.
base::Status readPiece(int fd, std::uint64_t at, std::string& buf, const std::string& path) {
    std::size_t got = 0;
    while (got < buf.size()) {
        ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return platformError("read", path, errno);
        // The lengths come from the size taken at the start, so an early end of file means it was
        // cut since; bytes appended later are simply not read.
        if (n == 0) return base::Error("file shrank while read: " + path);
        got += static_cast<std::size_t>(n);
    }
    return {};
}

// One piece as raw deflate; a piece that is not the last ends on a byte boundary after a
// sync flush, and none refers back into another, so they join into one stream.
base::Result<std::string> deflatePiece(const std::string& in, int level, bool last) {
    z_stream zs{};
    // Negative window bits give raw deflate without zlib's header and trailer, the form a zip
    // entry holds.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return base::Error("deflateInit2 failed");
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc = Z_OK;
    // The last piece runs until Z_STREAM_END. Any other is flushed only once deflate returns with
    // output room to spare, so a full buffer means another round with a larger one.
    do {
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = deflate(&zs, flush);
    } while (rc == Z_OK && (last || zs.avail_out == 0 || zs.avail_in > 0));
    // Z_BUF_ERROR is no failure for an inner piece: a repeated flush found nothing more to write.
    const bool done = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_in == 0;
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (!done) return base::Error("deflate failed");
    return out;
}

}  // namespace

base::Result<std::string> inflatePiece(const std::string& in, std::size_t size, bool last) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return base::Error("inflateInit2 failed");
    // One byte more than told, to see a piece that would inflate to more.
    std::string out(size + 1, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // Block by block, so that the end of the input is seen to be the end of a block; once in
    // the last block, on to the end of the stream.
    int rc = Z_OK;
    while (rc == Z_OK && (zs.avail_in > 0 || (zs.data_type & 64)) && zs.total_out <= size) rc = inflate(&zs, Z_BLOCK);
    // For a size of 10 the buffer has 11 bytes: an eleventh byte makes total_out 11, a short piece
    // leaves it below 10, and both are refused.
    const bool whole = zs.avail_in == 0 && zs.total_out == size;
    // Not the last: the input ends at a block boundary on a byte boundary (the sync flush), so
    // that the next piece starts where a reader of the joined stream would start it anew.
    const bool boundary = (zs.data_type & 128) && (zs.data_type & 7) == 0 && !(zs.data_type & 64);
    // An inner piece must still answer Z_OK; Z_STREAM_END would mean it holds a final block, and a
    // reader of the joined stream would stop there.
    const bool done = last ? rc == Z_STREAM_END && whole : rc == Z_OK && whole && boundary;
    inflateEnd(&zs);
    if (!done) return base::Error("inflate failed");
    out.resize(size);
    return out;
}

unsigned deflateThreads() { return std::min(8u, platform::usableCores()); }

// For a file of 10 MiB, pieces 0 and 1 hold 4 MiB and piece 2 holds 2 MiB. For piece 3 the inner
// min limits the offset to the size, giving 0 instead of wrapping below zero.
std::uint64_t deflatePieceLength(std::uint64_t size, std::size_t i) {
    const std::uint64_t at = static_cast<std::uint64_t>(i) * kDeflatePiece;
    return std::min<std::uint64_t>(kDeflatePiece, size - std::min(size, at));
}

namespace {

// What one libzip source keeps between callbacks: its share of the job, the piece being copied out
// and how far, and whether the end was reached.
struct SourceState {
    std::shared_ptr<DeflateJob> job;
    std::string piece;
    std::size_t offset = 0;
    bool ended = false;
    zip_error_t error;
};

zip_int64_t serve(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<SourceState*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // The pieces are read once, in order.
        if (s->ended || s->offset > 0) {
            zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t done = 0;
        auto* out = static_cast<char*>(data);
        // One read may span pieces: with 100 bytes left and 8192 wanted, it copies the 100,
        // fetches the next piece and goes on. Once ended, it returns 0, libzip's end of data.
        while (done < len && !s->ended) {
            if (s->offset == s->piece.size()) {
                s->offset = 0;
                s->piece.clear();
                if (!s->job->next(s->piece)) {
                    // next() answers false both at the end and on failure; without this test a
                    // failed read would pass for a complete, shorter entry.
                    if (s->job->failure()) {
                        zip_error_set(&s->error, ZIP_ER_READ, EIO);
                        return -1;
                    }
                    s->ended = true;
                }
                continue;
            }
            std::size_t n = std::min<std::size_t>(s->piece.size() - s->offset, len - done);
            std::memcpy(out + done, s->piece.data() + s->offset, n);
            done += n;
            s->offset += n;
        }
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
        st->size = s->job->size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = s->job->mtime();
        // The checksum and compressed length are running totals until the last piece is taken, so
        // they are marked valid only from then on.
        if (s->ended) {
            st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            st->crc = s->job->crc();
            st->comp_size = s->job->compressedSize();
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // Gives up this source's share of the job; if it was the last, the job's destructor stops
        // and joins the workers.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

base::Result<std::shared_ptr<DeflateJob>> DeflateJob::start(const std::string& path, int level, unsigned threads) {
    std::shared_ptr<DeflateJob> j(new DeflateJob());
    j->path_ = path;
    j->level_ = level;
    j->fd_ = platform::openFile(platform::pathFromUtf8(path), platform::Open::Read);
    if (j->fd_ < 0) return platformError("open", path, errno);
    struct stat st{};
    if (::fstat(j->fd_, &st) != 0) return platformError("stat", path, errno);
    j->size_ = static_cast<std::uint64_t>(st.st_size);
    j->mtime_ = st.st_mtime;
    // Rounded up, so 10 MiB makes 3 pieces. An empty file still gets one, as its stream needs a
    // final block.
    j->count_ = std::max<std::size_t>(1, (j->size_ + kDeflatePiece - 1) / kDeflatePiece);
    // Sized before any thread starts: workers write to different elements, and the vectors must
    // not move under them.
    j->done_.resize(j->count_);
    j->crcs_.resize(j->count_);
    j->crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    const auto n = static_cast<unsigned>(std::min<std::size_t>(j->count_, std::max(1u, threads)));
    // Two pieces per thread in flight keep every thread busy while the writer catches up.
    j->window_ = 2 * n;
    // Started last, when the fields they read are set. They get a plain pointer, since a shared
    // one held by a waiting worker would keep the destructor from running.
    for (unsigned t = 0; t < n; ++t) j->threads_.emplace_back([raw = j.get()] { raw->work(); });
    return j;
}

DeflateJob::~DeflateJob() {
    {
        // Set under the lock so that a worker about to wait cannot miss it. The descriptor is
        // closed only after the joins, as a worker may still be reading.
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    if (fd_ >= 0) ::close(fd_);
}

void DeflateJob::work() {
    std::string buf;
    for (;;) {
        std::size_t i;
        {
            std::unique_lock<std::mutex> g(mu_);
            // With 2 threads the window is 4: once 3 pieces are taken, pieces up to number 6 may
            // start, which bounds the finished pieces held in memory.
            cv_.wait(g, [&] { return stop_ || started_ >= count_ || started_ < taken_ + window_; });
            if (stop_ || started_ >= count_) return;
            i = started_++;
        }
        buf.resize(static_cast<std::size_t>(deflatePieceLength(size_, i)));
        base::Result<std::string> out = std::string();
        if (auto r = readPiece(fd_, static_cast<std::uint64_t>(i) * kDeflatePiece, buf, path_); !r) {
            out = r.error();
        } else {
            // Written without the lock; next() reads it only after seeing done_[i], which is set
            // under the lock afterwards.
            crcs_[i] = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(buf.size())));
            out = deflatePiece(buf, level_, i + 1 == count_);
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            done_[i] = std::move(out);
        }
        // Workers and the reader wait on the same condition variable for different things, so
        // waking just one could wake the wrong one.
        cv_.notify_all();
    }
}

bool DeflateJob::next(std::string& piece) {
    std::unique_lock<std::mutex> g(mu_);
    if (failure_ || taken_ >= count_) return false;
    // Waits for this very piece, even if later ones are done. An error in a later piece thus shows
    // only when its turn comes.
    cv_.wait(g, [&] { return done_[taken_].has_value(); });
    auto& r = *done_[taken_];
    if (!r) {
        failure_ = r.error();
        // No worker claims another piece after this; those in the middle of one finish it first.
        stop_ = true;
        g.unlock();
        cv_.notify_all();
        return false;
    }
    piece = std::move(r.value());
    done_[taken_].reset();
    // Combining needs the length of the piece's original bytes, not its deflated length.
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crcs_[taken_], static_cast<z_off_t>(deflatePieceLength(size_, taken_))));
    compressed_ += piece.size();
    pieceSizes_.push_back(piece.size());
    ++taken_;
    g.unlock();
    cv_.notify_all();
    return true;
}

std::optional<base::Error> DeflateJob::failure() const {
    std::lock_guard<std::mutex> g(mu_);
    return failure_;
}

base::Result<Deflated> deflateFile(const std::string& path, int level, unsigned threads) {
    TB_ASSIGN_OR_RETURN(auto job, DeflateJob::start(path, level, threads));
    Deflated d;
    d.size = job->size();
    for (std::string piece; job->next(piece);) d.data += piece;
    // On failure the data gathered so far is dropped, and leaving the function joins the workers.
    if (auto f = job->failure()) return *f;
    d.crc = job->crc();
    d.pieces = job->pieceSizes();
    return d;
}

zip_source_t* deflatedSource(zip_t* z, std::shared_ptr<DeflateJob> job) {
    auto* s = new SourceState{std::move(job), {}, 0, false, {}};
    zip_error_init(&s->error);
    zip_source_t* src = zip_source_function(z, serve, s);
    // No source exists to send ZIP_SOURCE_FREE, so the state is released here; otherwise it
    // belongs to the source.
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
    }
    return src;
}

}  // namespace core
