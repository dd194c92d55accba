// A file deflated on several threads into one raw deflate stream, as pigz does: the file is
// cut into pieces, each deflated on its own and ended with a sync flush (the last with
// FINISH), so the pieces joined are one valid stream; their CRC-32s are combined. Handed to
// libzip as data already compressed, which it copies as it is. Only a few pieces ahead of
// the one being written are held, whatever the file's size.
#pragma once

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace core {

// Large enough that the lost matches across pieces cost almost nothing, small enough that
// every thread gets several.
inline constexpr std::size_t kDeflatePiece = 4u << 20;

// The database's pieces are deflated and inflated on this many threads.
unsigned deflateThreads();

// How many bytes of a file of `size` piece `i` holds.
std::uint64_t deflatePieceLength(std::uint64_t size, std::size_t i);

// One piece of such a stream inflated on its own: it must inflate to exactly `size` bytes,
// the last must end the stream and any other end on a byte-aligned block boundary, so that
// the pieces checked one by one are the joined stream checked whole.
base::Result<std::string> inflatePiece(const std::string& in, std::size_t size, bool last);

class DeflateJob {
public:
    // Starts deflating the file at `level` on up to `threads` threads.
    static base::Result<std::shared_ptr<DeflateJob>> start(const std::string& path, int level, unsigned threads);
    ~DeflateJob();
    DeflateJob(const DeflateJob&) = delete;
    DeflateJob& operator=(const DeflateJob&) = delete;

    std::uint64_t size() const { return size_; }
    std::time_t mtime() const { return mtime_; }
    // The next piece in order, waiting for it; false at the end or after a failure.
    bool next(std::string& piece);
    // After next() answered false: the failure, if any.
    std::optional<base::Error> failure() const;
    // After the last piece: the CRC-32 of the file and the stream's length.
    std::uint32_t crc() const { return crc_; }
    std::uint64_t compressedSize() const { return compressed_; }
    // After the last piece: each piece's deflated length, in order.
    const std::vector<std::uint64_t>& pieceSizes() const { return pieceSizes_; }

private:
    DeflateJob() = default;
    void work();

    std::string path_;
    int fd_ = -1, level_ = 1;
    std::uint64_t size_ = 0, compressed_ = 0;
    std::time_t mtime_ = 0;
    std::uint32_t crc_ = 0;
    std::size_t count_ = 0, started_ = 0, taken_ = 0, window_ = 0;
    bool stop_ = false;
    std::vector<std::optional<base::Result<std::string>>> done_;
    std::vector<std::uint32_t> crcs_;
    std::vector<std::uint64_t> pieceSizes_;
    std::optional<base::Error> failure_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::thread> threads_;
};

// The whole stream at once (for a small file, or to check one).
struct Deflated {
    std::string data;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::vector<std::uint64_t> pieces;  // each piece's deflated length
};
base::Result<Deflated> deflateFile(const std::string& path, int level, unsigned threads);

// A source for zip_file_add whose stat reports deflated data, so libzip writes the pieces
// without compressing again; the entry's method must be set to deflate. The CRC is told once
// the last piece was read. Null on failure (libzip's error in z).
zip_source_t* deflatedSource(zip_t* z, std::shared_ptr<DeflateJob> job);

}  // namespace core
