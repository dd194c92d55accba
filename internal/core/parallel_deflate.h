// A file deflated on several threads into one raw deflate stream, as pigz does: the file is
// cut into pieces, each deflated on its own and ended with a sync flush (the last with
// FINISH), so the pieces joined are one valid stream; their CRC-32s are combined. Handed to
// libzip as data already compressed, which it copies as it is.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace core {

struct Deflated {
    std::vector<std::string> pieces;  // joined: one raw deflate stream
    std::uint64_t size = 0;           // bytes before compression
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    std::time_t mtime = 0;
};

// Deflates the file at `level` on up to `threads` threads.
base::Result<Deflated> deflateFile(const std::string& path, int level, unsigned threads);

// A source for zip_file_add whose stat reports deflated data of the file's size and CRC, so
// libzip writes the pieces without compressing again. Null on failure (libzip's error in z).
zip_source_t* deflatedSource(zip_t* z, std::shared_ptr<const Deflated> d);

}  // namespace core
