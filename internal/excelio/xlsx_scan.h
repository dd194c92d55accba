// A pull scanner for the big parts of a workbook (the worksheets and the shared strings):
// start tags with their attributes, end tags and character data, read from a stream in
// chunks. It checks what makes a document well formed (matched tags, attribute syntax,
// references, characters, one root, bound prefixes) and refuses a document type outright,
// so nothing is ever expanded or fetched. UTF-16 and ISO-8859-1 parts are read as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace excelio::scan {

// Where the bytes come from.
class Source {
public:
    virtual ~Source() = default;
    // Fills up to `cap` bytes at `into`: the count read, 0 at the end, below 0 on a failure
    // (which the source keeps and explains).
    virtual long long read(char* into, std::size_t cap) = 0;
};

enum class Token { StartTag, EndTag, Text, End, Failed };
enum class Failure { None, Malformed, Doctype, TooDeep, Source };

struct Attribute {
    std::string_view qname;  // as written
    std::string_view name;   // local name
    bool prefixed = false;   // the name has a prefix, so it lies in a namespace
    bool plain = true;       // the value is the text as written (no reference, no line end)
    std::string_view value;  // decoded
};

class XmlScanner {
public:
    explicit XmlScanner(Source& src);
    ~XmlScanner();
    XmlScanner(const XmlScanner&) = delete;
    XmlScanner& operator=(const XmlScanner&) = delete;

    // The next token. A self-closing element gives its start tag then its end tag. Views
    // handed out stay valid until the next call.
    Token next();

    // Local name of the start or end tag.
    std::string_view name() const { return name_; }
    // Decoded character data of a Text token; a run of text may come in several pieces.
    std::string_view text() const { return text_; }
    // The value of the start tag's unprefixed attribute of that local name, decoded; null
    // when absent. The pointer and the view stay valid until the next call.
    template <std::size_t N>
    const std::string_view* attr(const char (&local)[N]) const {
        for (const Attribute& a : attrs_) {
            if (a.prefixed || a.name.size() != N - 1) continue;
            std::size_t i = 0;
            while (i < N - 1 && a.name[i] == local[i]) ++i;
            if (i == N - 1) return &a.value;
        }
        return nullptr;
    }

    Failure failure() const { return failure_; }
    // The line (from 1) where the document went wrong.
    unsigned long failureLine() const { return failureLine_; }

private:
    enum class Step { Token, Skip, More, Fail };
    enum class Encoding { Utf8, Latin1, Utf16le, Utf16be };

    Step markup();
    Step startTag();
    Step endTag();
    Step special();
    Step instruction();
    Step chars();
    bool more();
    bool fill();
    void sniff();
    std::size_t transcode(const unsigned char* in, std::size_t n, char* out);
    void validate();
    Step fail(std::size_t at, Failure f = Failure::Malformed);
    unsigned long linesIn(std::size_t from, std::size_t to) const;
    bool decode(const char* p, const char* e, std::string& out, bool attribute);
    void closeElement();
    bool bound(std::string_view prefix) const;

    Source& src_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;
    std::size_t pos_ = 0;     // where scanning continues
    std::size_t tok_ = 0;     // start of the token being read
    std::size_t avail_ = 0;   // end of the checked bytes
    std::size_t filled_ = 0;  // end of the bytes read (a character cut by the chunk end waits)
    unsigned long lineBase_ = 1;
    bool eof_ = false, bad_ = false, sniffed_ = false;
    Encoding enc_ = Encoding::Utf8;
    std::vector<unsigned char> raw_;  // bytes waiting to be transcoded
    std::size_t rawKept_ = 0;

    Failure failure_ = Failure::None;
    unsigned long failureLine_ = 0;

    // The document so far.
    bool rootSeen_ = false, rootDone_ = false, started_ = false, ended_ = false;
    bool pendingEnd_ = false;
    Token type_ = Token::End;
    int depth_ = 0;
    std::string names_;                  // qualified names of the open elements, end to end
    std::vector<std::uint32_t> starts_;  // where each open element's name starts in names_
    struct Binding {
        std::string prefix;
        int depth;
    };
    std::vector<Binding> bindings_;

    // The current token.
    std::string_view name_, text_;
    std::string textBuf_;
    std::vector<Attribute> attrs_;
    std::vector<std::string> attrBufs_;
};

}  // namespace excelio::scan
