// A stand-in for tallowbrook-xls that opens its workbook and confines itself as the helper does,
// then tries what a workbook that took FreeXL over would: "info" answers one sheet; "rows"
// answers a row for each attempt, its one cell saying what came of it, and then makes a call
// the filter does not allow, which ends the process before the end of its rows.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "excelio/xls_protocol.h"
#include "xlsread/confine.h"

namespace {

namespace proto = excelio::xlsproto;

std::string out;
std::uint32_t rows = 0;

void flush() {
    for (std::size_t done = 0; done < out.size();) {
        ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) std::_Exit(3);
        done += static_cast<std::size_t>(n);
    }
    out.clear();
}

void row(const std::string& text) {
    proto::putU8(out, proto::kRow);
    proto::putU32(out, rows++);
    proto::putU16(out, 1);
    proto::putU8(out, proto::kCellText);
    proto::putU32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    flush();
}

std::string outcome(bool done) { return done ? "done" : std::string("refused (") + std::strerror(errno) + ")"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const int book = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    if (book < 0 || !xlsread::confine()) return 3;
    if (std::strcmp(argv[1], "info") == 0) {
        proto::putU8(out, proto::kSheets);
        proto::putU32(out, 1);
        flush();
        return 0;
    }
    char head[9];
    const ssize_t n = ::read(book, head, sizeof head);
    row("read its workbook: " + std::string(head, n > 0 ? static_cast<std::size_t>(n) : 0));
    void* big = std::malloc(std::size_t{1} << 30);
    row("allocate 1 GB: " + std::string(big ? "done" : "refused"));
    row("open its workbook by name: " + outcome(::open(argv[2], O_RDONLY) >= 0));
    const std::string beside = std::string(argv[2]) + ".written";
    row("create a file beside it: " + outcome(::open(beside.c_str(), O_CREAT | O_WRONLY, 0600) >= 0));
    std::string others;
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
        if (fd != book && ::fcntl(fd, F_GETFD) >= 0) others += " " + std::to_string(fd);
    row("other descriptors:" + (others.empty() ? std::string(" none") : others));
    // Not allowed: the filter ends the process here.
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) row("a socket: done");
    proto::putU8(out, proto::kEnd);
    flush();
    std::free(big);
    return 0;
}
