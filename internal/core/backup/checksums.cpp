/*
 * Computes SHA-256 checksums and sizes of files, singly or for a list shared between threads.
 * hashFile feeds a file chunk by chunk through a Sha256, which owns its OpenSSL context until
 * destroyed. The workers of hashFiles draw indexes from one atomic counter and write to the slot
 * of that index, so results keep the order of the sources.
 */
#include "core/backup/checksums.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "core/backup/archive_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace core {

Sha256::Sha256() : c_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(c_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(c_); }

void Sha256::add(const char* p, std::size_t n) { EVP_DigestUpdate(c_, p, n); }

std::string Sha256::hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(c_, md, &n);
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // High half first: the byte 0xAF becomes "af".
        out += digits[md[i] >> 4];
        out += digits[md[i] & 0xF];
    }
    return out;
}

unsigned checksumThreads(std::size_t jobs) {
    unsigned hw = platform::usableCores();
    return static_cast<unsigned>(std::min<std::size_t>({jobs, 4, hw}));
}

base::Result<ManifestFile> hashFile(const std::string& path, const std::string& entry) {
    Fd in(platform::openFile(platform::pathFromUtf8(path), platform::Open::Read));
    if (in.fd < 0) return platformError("open", path, errno);
    Sha256 sum;
    std::vector<char> buf(kArchiveChunk);
    ManifestFile f{entry, 0, ""};
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return platformError("read", path, errno);
        if (n == 0) break;
        sum.add(buf.data(), static_cast<std::size_t>(n));
        // Counted from the bytes read, so that size and checksum describe the same bytes even if
        // the file is growing.
        f.size += static_cast<std::uint64_t>(n);
    }
    f.sha256 = sum.hex();
    return f;
}

base::Result<std::vector<ManifestFile>> hashFiles(const std::vector<ArchiveSource>& sources) {
    std::vector<std::optional<base::Result<ManifestFile>>> out(sources.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < sources.size();) out[i] = hashFile(sources[i].source, sources[i].entry);
    };
    {
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread works too; for an empty list no thread is started
        // and the worker returns at once.
        for (unsigned t = 1; t < checksumThreads(sources.size()); ++t) threads.emplace_back(worker);
        worker();
        for (auto& t : threads) t.join();
    }
    std::vector<ManifestFile> files;
    for (auto& r : out) {
        // After the joins every slot is filled, so the error returned is the first in source
        // order, not in time.
        if (!*r) return r->error();
        files.push_back(std::move(r->value()));
    }
    return files;
}

}  // namespace core
