/*
 * Turns the bytes of one XML part into a sequence of start tags, end tags and text, reading from a
 * Source chunk by chunk. fill() appends bytes to one buffer as UTF-8, validate() moves avail_ over
 * those found good, and next() scans only below avail_. A token cut by the end of the input yields
 * Step::More; next() then goes back to its start, has more() read on and scans it again. Names,
 * values and text may be views into the buffer, so a caller has to use or copy them before calling
 * next() again. The first failure is final.
 */
#include "excelio/xlsx_scan.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstring>

#include "base/utf8.h"

namespace excelio::scan {
namespace {

// The buffer starts at two of these, and fill() keeps at least one free before each read.
constexpr std::size_t kChunk = 64 * 1024;
// A run of text without markup longer than this is handed out in pieces, so that a part of
// nothing but white space never has to sit in memory whole.
constexpr std::size_t kTextPiece = 32 * 1024;
// No part of a workbook nests more than a dozen elements.
constexpr int kMaxDepth = 128;

// kTextSpecial marks the bytes that chars() cannot hand out untouched: a reference, a carriage
// return, or a possible "]]>".
enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4, kTextSpecial = 8 };

// Every byte from 0x80 up counts as a name letter, so names outside ASCII are accepted without
// looking up their characters. That the bytes form proper UTF-8 has been settled by validate()
// before a name is scanned.
constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (letter) t[c] |= kNameStart | kName;
        if (other) t[c] |= kName;
    }
    t[' '] |= kSpace;
    t['\t'] |= kSpace;
    t['\n'] |= kSpace;
    t['\r'] |= kSpace;
    t['&'] |= kTextSpecial;
    t['\r'] |= kTextSpecial;
    t[']'] |= kTextSpecial;
    return t;
}

constexpr std::array<unsigned char, 256> kClass = makeClasses();

// The cast matters because char may be signed, and a byte such as 0xE4 would then index before the
// table.
inline bool is(char c, unsigned char cls) { return kClass[static_cast<unsigned char>(c)] & cls; }

// Any byte of the word below 0x20 (every byte is below 0x80).
inline bool hasControl(std::uint64_t w) {
    // 0x1F - 0x20 wraps to 0xFF and sets the top bit, while 0x20 - 0x20 gives 0. A borrow can mark
    // the byte above as well, but only when a lower byte really is a control, so the answer for
    // the word stays right. Tabs and line ends count too and send validate() to its byte loop.
    return ((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0;
}

// Applied to numeric references, which can name characters that validate() never saw as bytes:
// "&#0;" and "&#xD800;" are both refused through it.
bool xmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

using base::equalsNoCase;
using base::utf8::append;
using base::utf8::put;

}  // namespace

XmlScanner::XmlScanner(Source& src) : src_(src), buf_(new char[2 * kChunk]), cap_(2 * kChunk) {}
XmlScanner::~XmlScanner() = default;

// Counts "\n", "\r\n" and a lone "\r" as one line end each: "a\r\nb\rc" holds two.
unsigned long XmlScanner::linesIn(std::size_t from, std::size_t to) const {
    unsigned long n = 0;
    const char* p = buf_.get() + from;
    const char* e = buf_.get() + to;
    while (p < e) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
        if (!nl) break;
        ++n;
        p = static_cast<const char*>(nl) + 1;
    }
    // A carriage return alone ends a line too.
    p = buf_.get() + from;
    while (p < e) {
        const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(e - p));
        if (!cr) break;
        p = static_cast<const char*>(cr) + 1;
        if (p == e || *p != '\n') ++n;
    }
    return n;
}

// Only the bytes still in the buffer are counted, as lineBase_ carries the lines already dropped.
// Returning Step::Fail lets a scanning method record the failure and leave in one statement.
XmlScanner::Step XmlScanner::fail(std::size_t at, Failure f) {
    failure_ = f;
    failureLine_ = lineBase_ + linesIn(0, std::min(at, filled_));
    return Step::Fail;
}

// ---- bytes in -------------------------------------------------------------------------

bool XmlScanner::more() {
    // What lies before the token being read is done with.
    if (tok_ > 0) {
        // Must come before the move, which overwrites the bytes to be counted.
        lineBase_ += linesIn(0, tok_);
        // Moves the unfinished token to the front, and the offsets shift with it: tok_ 100, avail_
        // 120, filled_ 121 become 0, 20, 21. Pointers into the buffer are stale from here on, so
        // the scanning methods fetch theirs anew on each try.
        std::memmove(buf_.get(), buf_.get() + tok_, filled_ - tok_);
        pos_ -= tok_;
        avail_ -= tok_;
        filled_ -= tok_;
        tok_ = 0;
    }
    // One read may bring only part of a character and leave avail_ where it was, so reading goes
    // on until there is something new to scan or nothing more can come.
    std::size_t before = avail_;
    while (avail_ == before) {
        if (bad_ || eof_ || failure_ != Failure::None) return false;
        if (!fill()) return false;
    }
    return true;
}

// Returns false only when the source fails; the end of the part sets eof_ and still returns true.
bool XmlScanner::fill() {
    // more() has already dropped the finished bytes, so the buffer grows only for a token that is
    // itself large. With 70000 of 131072 bytes filled, 61072 are free, less than a chunk, and the
    // capacity becomes 262144.
    if (cap_ - filled_ < kChunk) {
        std::size_t cap = std::max(cap_ * 2, filled_ + kChunk);
        std::unique_ptr<char[]> b(new char[cap]);
        std::memcpy(b.get(), buf_.get(), filled_);
        buf_ = std::move(b);
        cap_ = cap;
    }
    if (!sniffed_) {
        // Half the room, so that the first chunk still fits once transcoded.
        long long n = src_.read(buf_.get() + filled_, (cap_ - filled_) / 2);
        if (n < 0) {
            failure_ = Failure::Source;
            return false;
        }
        if (n == 0) eof_ = true;
        filled_ += static_cast<std::size_t>(n);
        sniffed_ = true;
        sniff();
    } else if (enc_ == Encoding::Utf8) {
        long long n = src_.read(buf_.get() + filled_, cap_ - filled_);
        if (n < 0) {
            failure_ = Failure::Source;
            return false;
        }
        if (n == 0) eof_ = true;
        filled_ += static_cast<std::size_t>(n);
    } else {
        // Transcoded text takes at most twice the bytes read.
        std::size_t room = (cap_ - filled_) / 2 - 8;  // and the few bytes kept from the last read
        // The undecoded bytes of the last read stay at the front and the new ones go behind them.
        // With 65536 bytes free, room is 32760; together with at most 3 kept bytes that makes
        // 65526 bytes of output at worst.
        raw_.resize(rawKept_ + room);
        long long n = src_.read(reinterpret_cast<char*>(raw_.data() + rawKept_), room);
        if (n < 0) {
            failure_ = Failure::Source;
            return false;
        }
        if (n == 0) {
            eof_ = true;
            if (rawKept_ > 0) {  // half a character at the end
                // 0xFF never occurs in UTF-8, so validate() stops at it and the cut-off part is
                // refused.
                buf_[filled_++] = static_cast<char>(0xFF);
                rawKept_ = 0;
            }
        } else {
            filled_ += transcode(raw_.data(), rawKept_ + static_cast<std::size_t>(n), buf_.get() + filled_);
        }
    }
    // Needed after an empty read as well: with eof_ set, a character still incomplete at the end
    // becomes an error.
    validate();
    return true;
}

// Looks at the start of the part for a byte order mark or an encoding declaration.
void XmlScanner::sniff() {
    // A byte order mark decides first, then the zero bytes around "<?" in unmarked UTF-16. The
    // declared encoding is looked at only when neither is found, so a UTF-16 part's own
    // declaration is not consulted.
    const auto* u = reinterpret_cast<const unsigned char*>(buf_.get());
    std::size_t n = filled_;
    std::size_t skip = 0;
    if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) enc_ = Encoding::Utf16be, skip = 2;
    else if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) enc_ = Encoding::Utf16le, skip = 2;
    else if (n >= 4 && u[0] == 0 && u[1] == '<' && u[2] == 0 && u[3] == '?') enc_ = Encoding::Utf16be;
    else if (n >= 4 && u[0] == '<' && u[1] == 0 && u[2] == '?' && u[3] == 0) enc_ = Encoding::Utf16le;
    if (enc_ == Encoding::Utf8) {
        if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
            // The mark is removed rather than skipped, because instruction() accepts the XML
            // declaration only at offset 0.
            std::memmove(buf_.get(), buf_.get() + 3, n - 3);
            filled_ = n -= 3;
        }
        std::string_view head(buf_.get(), std::min<std::size_t>(n, 1024));
        if (head.substr(0, 6) == "<?xml " || head.substr(0, 6) == "<?xml\t" || head.substr(0, 6) == "<?xml\n" ||
            head.substr(0, 6) == "<?xml\r") {
            // Cut at the end of the declaration, so that the word "encoding" further down the part
            // is not taken for it.
            head = head.substr(0, head.find("?>"));
            std::size_t at = head.find("encoding");
            if (at != std::string_view::npos) {
                std::size_t i = at + 8;
                while (i < head.size() && is(head[i], kSpace)) ++i;
                if (i < head.size() && head[i] == '=') ++i;
                while (i < head.size() && is(head[i], kSpace)) ++i;
                // Stays empty when the value is unquoted or its quote is not closed; an empty name
                // matches no known encoding and the part is refused.
                std::string_view name;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    std::size_t close = head.find(head[i], i + 1);
                    if (close != std::string_view::npos) name = head.substr(i + 1, close - i - 1);
                }
                if (equalsNoCase(name, "iso-8859-1")) {
                    enc_ = Encoding::Latin1;
                } else if (!equalsNoCase(name, "utf-8") && !equalsNoCase(name, "us-ascii")) {
                    bad_ = true;  // an encoding this reader does not know: refused at line 1
                    avail_ = 0;
                    return;
                }
            }
        }
        if (enc_ == Encoding::Utf8) return;
    }
    // The input has to be copied out first, since the longer transcoded text is written back over
    // the same buffer.
    raw_.assign(u + skip, u + n);
    filled_ = 0;
    if (raw_.empty()) return;
    filled_ = transcode(raw_.data(), raw_.size(), buf_.get());
}

// `out` needs room for twice `n`: a Latin-1 byte becomes at most two bytes, a two-byte UTF-16 unit
// at most three. Returns the number of bytes written; input that ends inside a character is left
// in raw_ for the next call.
std::size_t XmlScanner::transcode(const unsigned char* in, std::size_t n, char* out) {
    char* o = out;
    std::size_t i = 0;
    if (enc_ == Encoding::Latin1) {
        for (; i < n; ++i) {
            o += put(o, in[i]);
        }
    } else {
        bool le = enc_ == Encoding::Utf16le;
        auto unit = [&](std::size_t k) -> std::uint32_t {
            return le ? in[k] | (in[k + 1] << 8) : (in[k] << 8) | in[k + 1];
        };
        // An odd last byte is half a unit and waits for the next read.
        while (i + 1 < n) {
            std::uint32_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 3 >= n) break;  // the pair's second half comes with the next read
                std::uint32_t low = unit(i + 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    *o++ = static_cast<char>(0xFF);  // never valid UTF-8: refused where it stands
                    i += 2;
                    continue;
                }
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                o += put(o, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                *o++ = static_cast<char>(0xFF);
                i += 2;
            } else {
                o += put(o, u);
                i += 2;
            }
        }
    }
    // One to three bytes can be left from UTF-16, a lone byte or a first half with up to one byte
    // after it; Latin-1 leaves none.
    rawKept_ = n - i;
    if (rawKept_ > 0) std::memmove(raw_.data(), in + i, rawKept_);
    return static_cast<std::size_t>(o - out);
}

// Checks the bytes read since the last call: well-formed UTF-8 of characters XML allows. A
// character cut by the end of the chunk waits for the next one.
void XmlScanner::validate() {
    // Once a bad byte is found avail_ stays in front of it, so complete tokens before it are still
    // handed out and the failure comes when the scanner gets there.
    if (bad_) return;
    const auto* base = reinterpret_cast<const unsigned char*>(buf_.get());
    const unsigned char* p = base + avail_;
    const unsigned char* e = base + filled_;
    while (p < e) {
        // Eight bytes of plain ASCII pass at once. A word with a tab, a line end or a byte from
        // 0x80 up goes through the checks below one character at a time.
        if (e - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (!(w & 0x8080808080808080ull) && !hasControl(w)) {
                p += 8;
                continue;
            }
        }
        unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) break;
            ++p;
            continue;
        }
        // Length by lead byte, 0xE4 giving 3. Stray continuation bytes (0x80 to 0xBF), the
        // overlong leads 0xC0 and 0xC1, and leads above 0xF4 give 0.
        std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0) break;
        if (static_cast<std::size_t>(e - p) < len) {
            // Cut by the chunk's end: complete next time, or refused at the end of the part.
            avail_ = static_cast<std::size_t>(p - base);
            if (eof_) bad_ = true;
            return;
        }
        base::utf8::Decoded d = base::utf8::decode({reinterpret_cast<const char*>(p), len}, 0);
        // U+FFFE and U+FFFF are proper UTF-8 but not characters of XML.
        if (!d.ok || d.cp == 0xFFFE || d.cp == 0xFFFF) break;
        p += len;
    }
    avail_ = static_cast<std::size_t>(p - base);
    if (p < e) bad_ = true;  // stopped at a byte that is not allowed
}

// ---- tokens ---------------------------------------------------------------------------

Token XmlScanner::next() {
    if (failure_ != Failure::None) return Token::Failed;
    // "<a/>" is reported as a start tag and then an end tag. Nothing is read in between, so name_
    // still holds the element's name.
    if (pendingEnd_) {
        pendingEnd_ = false;
        closeElement();
        return Token::EndTag;
    }
    if (ended_) return Token::End;
    for (;;) {
        // Everything from tok_ on survives more(), which is what allows the token to be scanned
        // again.
        tok_ = pos_;
        Step s;
        if (pos_ >= avail_) s = Step::More;
        else if (buf_[pos_] == '<') s = markup();
        else s = chars();
        switch (s) {
            case Step::Token:
                started_ = true;
                return type_;
            case Step::Skip:
                started_ = true;
                continue;
            case Step::Fail:
                return Token::Failed;
            case Step::More:
                pos_ = tok_;
                if (more()) continue;
                if (failure_ != Failure::None) return Token::Failed;
                // All complete tokens before the bad byte have been returned by now, so avail_ is
                // the place to report.
                if (bad_) {
                    fail(avail_);
                    return Token::Failed;
                }
                // The end of the part: text waiting for more can now be taken as it is.
                if (tok_ < avail_ && buf_[tok_] != '<') continue;
                // Either markup is cut off by the end of the part, or the root element was never
                // opened or never closed; an empty part fails here too.
                if (tok_ < avail_ || !rootDone_) {
                    fail(tok_);
                    return Token::Failed;
                }
                ended_ = true;
                return Token::End;
        }
    }
}

XmlScanner::Step XmlScanner::markup() {
    if (pos_ + 1 >= avail_) return Step::More;
    switch (buf_[pos_ + 1]) {
        case '/': return endTag();
        case '?': return instruction();
        case '!': return special();
        default: return startTag();
    }
}

// Apart from attrs_, which each try clears, no state changes until the whole tag is in the buffer,
// so returning Step::More at any point before that costs nothing but a new scan.
XmlScanner::Step XmlScanner::startTag() {
    const char* b = buf_.get();
    const std::size_t e = avail_;
    std::size_t i = pos_ + 1;
    if (!is(b[i], kNameStart)) return fail(i);
    const std::size_t ns = i;
    std::size_t colon = std::string_view::npos;
    for (; i < e && is(b[i], kName); ++i)
        if (b[i] == ':') {
            if (colon != std::string_view::npos) return fail(i);
            colon = i;
        }
    if (i >= e) return Step::More;
    const std::size_t ne = i;
    // Refuses "<:a>" and "<a:>". Without a colon, npos + 1 wraps to 0, which ne can never be.
    if (colon == ns || colon + 1 == ne) return fail(ns);
    attrs_.clear();
    bool empty = false;
    for (;;) {
        const std::size_t ws = i;
        while (i < e && is(b[i], kSpace)) ++i;
        if (i >= e) return Step::More;
        char c = b[i];
        if (c == '>') {
            ++i;
            break;
        }
        if (c == '/') {
            if (i + 1 >= e) return Step::More;
            if (b[i + 1] != '>') return fail(i);
            i += 2;
            empty = true;
            break;
        }
        // i == ws means no white space came before this name, as in a="1"b="2".
        if (i == ws || !is(c, kNameStart)) return fail(i);  // attributes stand apart
        const std::size_t an = i;
        std::size_t acolon = std::string_view::npos;
        for (; i < e && is(b[i], kName); ++i)
            if (b[i] == ':') {
                if (acolon != std::string_view::npos) return fail(i);
                acolon = i;
            }
        if (i >= e) return Step::More;
        const std::size_t ae = i;
        if (acolon == an || acolon + 1 == ae) return fail(an);
        while (i < e && is(b[i], kSpace)) ++i;
        if (i >= e) return Step::More;
        if (b[i] != '=') return fail(i);
        ++i;
        while (i < e && is(b[i], kSpace)) ++i;
        if (i >= e) return Step::More;
        const char q = b[i];
        if (q != '"' && q != '\'') return fail(i);
        const std::size_t vs = ++i;
        // Only the same quote ends the value, so the other kind and ">" may stand inside it.
        const void* qe = std::memchr(b + vs, q, e - vs);
        if (!qe) return Step::More;
        const std::size_t ve = static_cast<std::size_t>(static_cast<const char*>(qe) - b);
        bool plain = true;
        for (std::size_t k = vs; k < ve; ++k) {
            char ch = b[k];
            if (ch == '<') return fail(k);
            if (ch == '&' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
        }
        i = ve + 1;
        // For "r:id" qname is "r:id" and name is "id". Both point into the buffer, as the value
        // does unless it has to be decoded below.
        Attribute& a = attrs_.emplace_back();
        a.qname = std::string_view(b + an, ae - an);
        a.prefixed = acolon != std::string_view::npos;
        a.name = a.prefixed ? std::string_view(b + acolon + 1, ae - acolon - 1) : a.qname;
        a.plain = plain;
        a.value = std::string_view(b + vs, ve - vs);
    }

    // The whole tag is in: from here on it counts.
    if (rootDone_) return fail(pos_);  // a second root
    if (depth_ >= kMaxDepth) return fail(pos_, Failure::TooDeep);
    // Sized before the loop because decoded values become views of these strings, and a resize in
    // between could move them. It never shrinks, so the strings are reused from tag to tag.
    if (attrBufs_.size() < attrs_.size()) attrBufs_.resize(attrs_.size());
    for (std::size_t k = 0; k < attrs_.size(); ++k) {
        Attribute& a = attrs_[k];
        for (std::size_t m = 0; m < k; ++m)
            if (attrs_[m].qname == a.qname) return fail(pos_);  // the same attribute twice
        if (!a.plain) {
            const char* v = a.value.data();
            if (!decode(v, v + a.value.size(), attrBufs_[k], true)) return fail(static_cast<std::size_t>(v - b));
            a.value = attrBufs_[k];
        }
    }
    // Declarations are gathered before any prefix is checked, because a tag may use a prefix that
    // it declares itself, even in a later attribute.
    const int depth = depth_ + 1;
    for (const Attribute& a : attrs_) {
        if (a.prefixed && a.qname.substr(0, 6) == "xmlns:") {
            if (a.value.empty() || a.name == "xmlns") return fail(pos_);
            // The prefix is copied since it must outlive the buffer's contents; the depth tells
            // closeElement() when to drop it.
            bindings_.push_back({std::string(a.name), depth});
        }
    }
    if (colon != std::string_view::npos && !bound(std::string_view(b + ns, colon - ns))) return fail(pos_);
    for (const Attribute& a : attrs_) {
        if (!a.prefixed) continue;
        // For "r:id" the length is 4 - 2 - 1 = 1, leaving "r".
        std::string_view prefix = a.qname.substr(0, a.qname.size() - a.name.size() - 1);
        if (prefix != "xmlns" && !bound(prefix)) return fail(pos_);
    }
    // The names of the open elements lie end to end in one string, with their offsets in starts_:
    // inside <a><bc> names_ is "abc" and starts_ is 0, 1. endTag() compares with the last of them.
    starts_.push_back(static_cast<std::uint32_t>(names_.size()));
    names_.append(b + ns, ne - ns);
    depth_ = depth;
    rootSeen_ = true;
    name_ = colon == std::string_view::npos ? std::string_view(b + ns, ne - ns)
                                            : std::string_view(b + colon + 1, ne - colon - 1);
    pos_ = i;
    pendingEnd_ = empty;
    type_ = Token::StartTag;
    return Step::Token;
}

// Tells only whether the prefix is declared on an open element or the current tag; the namespace
// it stands for is not kept. "xml" needs no declaration.
bool XmlScanner::bound(std::string_view prefix) const {
    if (prefix == "xml") return true;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix == prefix) return true;
    return false;
}

// Used for written end tags and for the implied end of "<a/>". The bindings must go before depth_
// is lowered, as they are matched by the depth of the element being closed.
void XmlScanner::closeElement() {
    names_.resize(starts_.back());
    starts_.pop_back();
    while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
    if (--depth_ == 0) rootDone_ = true;
    attrs_.clear();
    type_ = Token::EndTag;
}

XmlScanner::Step XmlScanner::endTag() {
    const char* b = buf_.get();
    const std::size_t e = avail_;
    const std::size_t ns = pos_ + 2;
    // An end tag has no attributes, so the first ">" has to be its end. markup() has seen two
    // bytes, hence ns is at most e.
    const void* gt = std::memchr(b + ns, '>', e - ns);
    if (!gt) return Step::More;
    const std::size_t ge = static_cast<std::size_t>(static_cast<const char*>(gt) - b);
    std::size_t i = ns;
    if (i >= ge || !is(b[i], kNameStart)) return fail(i);
    std::size_t colon = std::string_view::npos;
    for (; i < ge && is(b[i], kName); ++i)
        if (b[i] == ':' && colon == std::string_view::npos) colon = i;
    const std::size_t ne = i;
    while (i < ge && is(b[i], kSpace)) ++i;
    if (i != ge) return fail(i);
    if (depth_ == 0) return fail(pos_);
    // Must close the open element.
    const std::size_t open = starts_.back();
    // The name must equal the open one byte for byte, prefix included. startTag() has already
    // checked that one, so its colons and prefix need no second check.
    if (names_.size() - open != ne - ns) return fail(pos_);
    for (std::size_t k = 0; k < ne - ns; ++k)
        if (names_[open + k] != b[ns + k]) return fail(pos_);
    std::string_view qname(b + ns, ne - ns);
    name_ = colon == std::string_view::npos ? qname : std::string_view(b + colon + 1, ne - colon - 1);
    pos_ = ge + 1;
    closeElement();
    return Step::Token;
}

// Finds the closing "?>" before checking the target, so the reads of b[i] below cannot run past
// the buffer's good bytes.
XmlScanner::Step XmlScanner::instruction() {
    const char* b = buf_.get();
    const std::size_t e = avail_;
    std::size_t i = pos_ + 2;
    std::size_t end;
    for (std::size_t k = i;;) {
        const void* q = std::memchr(b + k, '?', e - k);
        if (!q) return Step::More;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - b);
        if (at + 1 >= e) return Step::More;
        if (b[at + 1] == '>') {
            end = at + 2;
            break;
        }
        k = at + 1;
    }
    if (!is(b[i], kNameStart)) return fail(i);
    const std::size_t ts = i;
    while (is(b[i], kName)) ++i;  // stops at the '?' at the latest
    std::string_view target(b + ts, i - ts);
    if (b[i] != '?' && !is(b[i], kSpace)) return fail(i);
    // pos_ can be 0 again after more() has moved the buffer, so started_ is needed too to tell the
    // real start of the part.
    if (equalsNoCase(target, "xml")) {
        // The declaration, only at the very start; otherwise a reserved name.
        if (started_ || pos_ != 0 || target != "xml") return fail(pos_);
    }
    pos_ = end;
    return Step::Skip;
}

XmlScanner::Step XmlScanner::special() {
    const char* b = buf_.get();
    const std::size_t e = avail_;
    const std::size_t have = e - pos_;
    auto opens = [&](std::string_view lit) -> int {  // 1 yes, 0 no, -1 not known yet
        std::size_t m = std::min(have, lit.size());
        if (std::memcmp(b + pos_, lit.data(), m) != 0) return 0;
        return m < lit.size() ? -1 : 1;
    };
    // After "<!-" the comment is still open (-1) and the other two are ruled out (0); after "<!"
    // alone all three are open and more input is needed.
    int comment = opens("<!--"), cdata = opens("<![CDATA["), doctype = opens("<!DOCTYPE");
    if (comment < 0 || cdata < 0 || doctype < 0) return Step::More;
    // Refused at the keyword, before any declaration in it is looked at. Once the root has begun a
    // DTD has no place at all, so there it is plain malformed XML.
    if (doctype > 0) return fail(pos_, rootSeen_ ? Failure::Malformed : Failure::Doctype);
    if (comment > 0) {
        // "--" may only close the comment.
        for (std::size_t k = pos_ + 4;;) {
            const void* d = std::memchr(b + k, '-', e - k);
            if (!d) return Step::More;
            std::size_t at = static_cast<std::size_t>(static_cast<const char*>(d) - b);
            if (at + 1 >= e) return Step::More;
            if (b[at + 1] != '-') {
                k = at + 1;
                continue;
            }
            if (at + 2 >= e) return Step::More;
            if (b[at + 2] != '>') return fail(at);
            pos_ = at + 3;
            return Step::Skip;
        }
    }
    if (cdata > 0) {
        if (depth_ == 0) return fail(pos_);
        const std::size_t cs = pos_ + 9;
        for (std::size_t k = cs;;) {
            const void* r = std::memchr(b + k, ']', e - k);
            if (!r) return Step::More;
            std::size_t at = static_cast<std::size_t>(static_cast<const char*>(r) - b);
            if (at + 2 >= e) return Step::More;
            // Going on by one byte keeps brackets that belong to the text: "<![CDATA[a]]]>" yields
            // "a]".
            if (b[at + 1] != ']' || b[at + 2] != '>') {
                k = at + 1;
                continue;
            }
            std::string_view body(b + cs, at - cs);
            // References mean nothing in CDATA, so only carriage returns force a copy: "a\r\nb\rc"
            // becomes "a\nb\nc".
            if (body.find('\r') == std::string_view::npos) {
                text_ = body;
            } else {
                textBuf_.clear();
                for (std::size_t m = 0; m < body.size(); ++m) {
                    if (body[m] != '\r') textBuf_ += body[m];
                    else if (m + 1 >= body.size() || body[m + 1] != '\n') textBuf_ += '\n';
                }
                text_ = textBuf_;
            }
            pos_ = at + 3;
            type_ = Token::Text;
            return Step::Token;
        }
    }
    return fail(pos_);
}

// Character data up to the next markup.
XmlScanner::Step XmlScanner::chars() {
    const char* b = buf_.get();
    const char* p = b + pos_;
    const char* e = b + avail_;
    const void* lt = std::memchr(p, '<', static_cast<std::size_t>(e - p));
    const char* stop = lt ? static_cast<const char*>(lt) : e;
    if (!lt && !eof_) {
        // Shorter runs wait for their end, so ordinary text arrives as one token. A longer one
        // comes as several Text tokens in a row, which the caller has to join.
        if (static_cast<std::size_t>(e - p) < kTextPiece) return Step::More;
        // A long run: give out what cannot be half of a reference, a line end or "]]>".
        const void* amp = memrchr(p, '&', static_cast<std::size_t>(e - p));
        if (amp && !std::memchr(amp, ';', static_cast<std::size_t>(e - static_cast<const char*>(amp))))
            stop = static_cast<const char*>(amp);
        // A "\r" at the end is held back because a "\n" may follow it, and up to two "]" because a
        // ">" may. If nothing is left to give out, the run waits for more input.
        if (stop > p && stop[-1] == '\r') --stop;
        else
            for (int k = 0; k < 2 && stop > p && stop[-1] == ']'; ++k) --stop;
        if (stop == p) return Step::More;
    }
    if (depth_ == 0) {
        // Outside the root only white space may stand.
        for (const char* q = p; q < stop; ++q)
            if (!is(*q, kSpace)) return fail(static_cast<std::size_t>(q - b));
        pos_ = static_cast<std::size_t>(stop - b);
        return Step::Skip;
    }
    const char* q = p;
    while (q < stop && !is(*q, kTextSpecial)) ++q;
    if (q == stop) {
        text_ = std::string_view(p, static_cast<std::size_t>(stop - p));
    } else {
        // The clean beginning is copied as it is and decode() appends the rest.
        textBuf_.assign(p, q);
        if (!decode(q, stop, textBuf_, false)) return fail(static_cast<std::size_t>(q - b));
        text_ = textBuf_;
    }
    pos_ = static_cast<std::size_t>(stop - b);
    type_ = Token::Text;
    return Step::Token;
}

// Appends the text of [p, e): references replaced, line ends made "\n" (attribute values:
// every white space character a space). False when a reference is not one, or "]]>" stands
// in text.
bool XmlScanner::decode(const char* p, const char* e, std::string& out, bool attribute) {
    // Attribute buffers are reused and start afresh; for text, `out` already holds the beginning
    // put there by chars().
    if (attribute) out.clear();
    while (p < e) {
        char c = *p;
        if (c == '&') {
            const char* semi = static_cast<const char*>(std::memchr(p + 1, ';', static_cast<std::size_t>(e - p - 1)));
            if (!semi) return false;
            std::string_view ref(p + 1, static_cast<std::size_t>(semi - p - 1));
            if (!ref.empty() && ref[0] == '#') {
                bool hex = ref.size() > 1 && ref[1] == 'x';
                std::string_view digits = ref.substr(hex ? 2 : 1);
                if (digits.empty()) return false;
                std::uint32_t cp = 0;
                // "&#65;" goes 6, then 65, which is "A". Checking the limit after each digit keeps
                // cp small enough that the next multiplication cannot overflow, however many
                // digits follow.
                for (char d : digits) {
                    int v = d >= '0' && d <= '9' ? d - '0'
                            : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                            : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                            : -1;
                    if (v < 0) return false;
                    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
                    if (cp > 0x10FFFF) return false;
                }
                if (!xmlChar(cp)) return false;
                append(out, cp);
            } else if (ref == "lt") {
                out += '<';
            } else if (ref == "gt") {
                out += '>';
            } else if (ref == "amp") {
                out += '&';
            } else if (ref == "apos") {
                out += '\'';
            } else if (ref == "quot") {
                out += '"';
            } else {
                return false;  // no entity is declared
            }
            // What a reference produced is not looked at again: "&amp;lt;" gives the text "&lt;",
            // and "&#10;" in an attribute stays a line end where a written one becomes a space.
            p = semi + 1;
        } else if (c == '\r') {
            out += attribute ? ' ' : '\n';
            ++p;
            if (p < e && *p == '\n') ++p;
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
            ++p;
        } else {
            // Only the literal form is refused; "]]&gt;" passes, as its ">" comes from a
            // reference.
            if (!attribute && c == ']' && e - p >= 3 && p[1] == ']' && p[2] == '>') return false;
            out += c;
            ++p;
        }
    }
    return true;
}

}  // namespace excelio::scan
