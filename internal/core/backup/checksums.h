// The SHA-256 checksums of a backup's entries, through OpenSSL's libcrypto (which libzip and
// the HTTP library already bring): it uses the processor's SHA instructions, several times
// faster than a portable one. Checksums are the slow part of a backup of many pictures, so a
// few threads share them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/backup/backup_manifest.h"

struct evp_md_ctx_st;

namespace core {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* p, std::size_t n);
    // Lower-case hex of the bytes added; once.
    std::string hex();

private:
    evp_md_ctx_st* c_;
};

// One file to store: its entry name and where its bytes are now.
struct ArchiveSource {
    std::string entry, source;
};

// Lower-case hex SHA-256 of a file's bytes, with its size.
base::Result<ManifestFile> hashFile(const std::string& path, const std::string& entry);

// The entries' sizes and checksums, computed on a few threads.
base::Result<std::vector<ManifestFile>> hashFiles(const std::vector<ArchiveSource>& sources);

// How many threads share `jobs` entries' checksums.
unsigned checksumThreads(std::size_t jobs);

}  // namespace core
