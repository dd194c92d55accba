// The workbook's zip archive, with the reader's limits: the number of entries, each part's
// inflated size and the total inflated from one workbook are counted as the bytes come (a
// stored size may lie), encrypted entries are refused, and a part is read either through
// expat (the small package parts) or through the workbook scanner with its inflating a few
// chunks ahead on a thread of its own (the sheets and the shared strings). XML with a DTD or
// nesting too deep is refused. Every failure is a Chinese sentence.
#pragma once

#include <expat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bounded_queue.h"
#include "base/error.h"
#include "excelio/xlsx_reader.h"
#include "excelio/xlsx_scan.h"
#include "zipio/zip_reader.h"

namespace excelio {

// The answer to a file that is not a workbook at all.
inline constexpr const char* kNotXlsx = "文件不是有效的 xlsx 工作簿";

// A part name or sheet name fit for a message: at most about 120 bytes, cut at a character.
std::string shown(std::string_view s);

// A handler of a part read through expat: local names, and attributes looked up with attr().
struct XmlHandler {
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const XML_Char** atts) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view) {}
    void fail(base::Error e) {
        if (!error) error = std::move(e);
    }
    std::optional<base::Error> error;
    bool stop = false;  // the handler has what it wants
};

// The value of an attribute by local name: without a namespace, or (rel) in the
// relationships namespace of either OOXML flavour.
const char* attr(const XML_Char** atts, std::string_view local, bool rel = false);

// What a handler of the scanned parts carries besides its start(scanner), end(name) and
// text(piece).
struct ScanHandler {
    void fail(base::Error e) {
        if (!error) error = std::move(e);
    }
    std::optional<base::Error> error;
    bool stop = false;  // the handler has what it wants
};

class Archive {
public:
    // Opens the file; refuses one that is no zip archive, an old OLE container and one with
    // more entries than the limits allow.
    static base::Result<std::unique_ptr<Archive>> open(const std::string& path, const XlsxLimits& lim);
    Archive(zipio::Archive z, const XlsxLimits& lim) : z_(std::move(z)), lim_(lim) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Whether the archive has the part (names compared without case).
    bool has(const std::string& name) const;

    // Streams one part through the handler, over expat.
    base::Status parse(const std::string& name, XmlHandler& h);

    // Streams one of the big parts through the handler, over the workbook scanner.
    template <class Handler>
    base::Status scan(const std::string& name, Handler& h);

private:
    // One part's inflated bytes, counted against the limits as they come.
    struct PartReader : scan::Source {
        PartReader(Archive& a, zipio::BoundedReader in, const std::string& name)
            : a(a), in(std::move(in)), name(name) {}
        long long read(char* into, std::size_t cap) override;
        Archive& a;
        zipio::BoundedReader in;
        const std::string& name;
        std::optional<base::Error> error;
    };

    // Inflates a part on a thread of its own, a bounded number of bytes ahead of the scanner
    // that reads it.
    class Prefetch : public scan::Source {
    public:
        explicit Prefetch(scan::Source& in);
        ~Prefetch() override;
        Prefetch(const Prefetch&) = delete;
        Prefetch& operator=(const Prefetch&) = delete;
        long long read(char* into, std::size_t cap) override;

    private:
        void run();
        scan::Source& in_;
        bool direct_ = false;  // no thread to be had: inflate as the scanner asks
        base::BoundedQueue<std::vector<char>> queue_;
        long long result_ = 0;   // the last read's answer, once the queue is finished
        std::vector<char> cur_;  // the chunk being read, and how far
        std::size_t at_ = 0;
        std::thread thread_;
    };

    base::Result<std::unique_ptr<PartReader>> openPart(const std::string& name);
    base::Status scanFailure(const scan::XmlScanner& sc, const PartReader& in, const std::string& name) const;
    static base::Error dtdError(const std::string& name);
    static base::Error tooDeepError(const std::string& name);
    static base::Error malformed(const std::string& name, unsigned long line);
    base::Error tooBig(const std::string& name) const;
    base::Error tooBigTotal() const;

    zipio::Archive z_;
    XlsxLimits lim_;
    std::uint64_t total_ = 0;
};

template <class Handler>
base::Status Archive::scan(const std::string& name, Handler& h) {
    TB_ASSIGN_OR_RETURN(auto in, openPart(name));
    Prefetch ahead(*in);
    scan::XmlScanner sc(ahead);
    while (true) {
        switch (sc.next()) {
            case scan::Token::StartTag: h.start(sc); break;
            case scan::Token::EndTag: h.end(sc.name()); break;
            case scan::Token::Text: h.text(sc.text()); break;
            case scan::Token::End: return h.error ? base::Status(*h.error) : base::okStatus();
            case scan::Token::Failed: return scanFailure(sc, *in, name);
        }
        if (h.error) return *h.error;
        if (h.stop) return base::okStatus();
    }
}

}  // namespace excelio
