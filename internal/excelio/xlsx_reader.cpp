#include "excelio/xlsx_reader.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "core/timeutil.h"
#include "excelio/xlsx_numfmt.h"
#include "excelio/xlsx_scan.h"

namespace excelio {
namespace {

using base::Error;
using base::Result;
using base::Status;

constexpr int kMaxRowNumber = 1048576;
constexpr int kMaxColumn = 16384;  // XFD
constexpr std::size_t kMaxMerges = 100000;
constexpr std::size_t kMaxStyles = 200000;

const char* const kNotXlsx = "文件不是有效的 xlsx 工作簿";

// A part name or sheet name fit for a message: at most about 120 bytes, cut at a character.
std::string shown(std::string_view s) {
    if (s.size() <= 120) return std::string(s);
    return std::string(s.substr(0, base::utf8::boundaryAtOrBefore(s, 120))) + "…";
}

std::string_view localName(const XML_Char* name) {
    std::string_view n(name);
    std::size_t sp = n.rfind(' ');
    return sp == std::string_view::npos ? n : n.substr(sp + 1);
}

// The value of an attribute by local name: without a namespace, or (rel) in the
// relationships namespace of either OOXML flavour.
const char* attr(const XML_Char** atts, std::string_view local, bool rel = false) {
    for (int i = 0; atts[i]; i += 2) {
        std::string_view n(atts[i]);
        std::size_t sp = n.rfind(' ');
        std::string_view ln = sp == std::string_view::npos ? n : n.substr(sp + 1);
        if (ln != local) continue;
        bool inRelNs = sp != std::string_view::npos &&
                       n.substr(0, sp).find("relationships") != std::string_view::npos;
        if (rel ? inRelNs : sp == std::string_view::npos) return atts[i + 1];
    }
    return nullptr;
}

// A whole decimal integer within 64 bits, between XML white space; no plus sign.
bool parseInt(std::string_view s, long long& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.empty() || s[0] == '+') return false;
    base::LeadingInteger n = base::leadingInteger(s);
    if (n.length != s.size() || !n.fits) return false;
    out = n.value;
    return true;
}

bool xmlTrue(const char* v) {
    return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

// ---- XML over expat -------------------------------------------------------------------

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

// No part of a workbook nests more than a dozen elements; expat keeps every open element,
// so a deeper document is refused before it can cost memory out of all proportion to its size.
constexpr int kMaxXmlDepth = 128;

struct ParseCtx {
    XML_Parser parser;
    XmlHandler* h;
    bool dtd = false;
    int depth = 0;
    bool tooDeep = false;
};

void halt(ParseCtx* c) {
    if (c->h->error || c->h->stop || c->dtd) XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* c = static_cast<ParseCtx*>(ud);
    if (++c->depth > kMaxXmlDepth) {
        c->tooDeep = true;
        XML_StopParser(c->parser, XML_FALSE);
        return;
    }
    if (c->h->error || c->h->stop) return;
    c->h->start(localName(name), atts);
    halt(c);
}

void XMLCALL onEnd(void* ud, const XML_Char* name) {
    auto* c = static_cast<ParseCtx*>(ud);
    --c->depth;
    if (c->h->error || c->h->stop) return;
    c->h->end(localName(name));
    halt(c);
}

void XMLCALL onText(void* ud, const XML_Char* s, int len) {
    auto* c = static_cast<ParseCtx*>(ud);
    if (c->h->error || c->h->stop) return;
    c->h->text(std::string_view(s, static_cast<std::size_t>(len)));
    halt(c);
}

// No part of a workbook has a document type; one is a sign of entity tricks and stops the
// read before any declaration in it is looked at.
void XMLCALL onDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* c = static_cast<ParseCtx*>(ud);
    c->dtd = true;
    XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* c = static_cast<ParseCtx*>(ud);
    c->dtd = true;
    XML_StopParser(c->parser, XML_FALSE);
}

int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
    return XML_STATUS_ERROR;
}

struct ParserGuard {
    XML_Parser p;
    ~ParserGuard() { XML_ParserFree(p); }
};

struct ZipFileGuard {
    zip_file_t* f;
    ~ZipFileGuard() { zip_fclose(f); }
};

// ---- the archive ----------------------------------------------------------------------

// Inflates a part on a thread of its own, a few chunks ahead of the scanner that reads it.
class Prefetch : public scan::Source {
public:
    explicit Prefetch(scan::Source& in) : in_(in) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            direct_ = true;  // no thread to be had: inflate as the scanner asks
        }
    }
    ~Prefetch() override {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        canFill_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    long long read(char* into, std::size_t cap) override {
        if (direct_) return in_.read(into, cap);
        if (at_ == cur_.size()) {
            std::unique_lock<std::mutex> l(m_);
            if (!cur_.empty()) free_.push_back(std::move(cur_));
            cur_.clear();
            at_ = 0;
            canTake_.wait(l, [&] { return !full_.empty() || done_; });
            if (full_.empty()) return result_;
            cur_ = std::move(full_.front());
            full_.pop_front();
            canFill_.notify_one();
        }
        std::size_t n = std::min(cap, cur_.size() - at_);
        std::memcpy(into, cur_.data() + at_, n);
        at_ += n;
        return static_cast<long long>(n);
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kAhead = 32;

    void run() {
        long long n = -1;
        try {
            while (true) {
                std::vector<char> chunk;
                {
                    std::unique_lock<std::mutex> l(m_);
                    canFill_.wait(l, [&] { return full_.size() < kAhead || stop_; });
                    if (stop_) return;
                    if (!free_.empty()) {
                        chunk = std::move(free_.back());
                        free_.pop_back();
                    }
                }
                chunk.resize(kChunk);
                n = in_.read(chunk.data(), chunk.size());
                if (n <= 0) break;
                chunk.resize(static_cast<std::size_t>(n));
                std::lock_guard<std::mutex> l(m_);
                full_.push_back(std::move(chunk));
                canTake_.notify_one();
            }
        } catch (...) {
            n = -1;  // out of memory: the read fails
        }
        std::lock_guard<std::mutex> l(m_);
        result_ = n;
        done_ = true;
        canTake_.notify_one();
    }

    scan::Source& in_;
    bool direct_ = false;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable canFill_, canTake_;
    std::deque<std::vector<char>> full_;
    std::vector<std::vector<char>> free_;
    bool done_ = false, stop_ = false;
    long long result_ = 0;
    std::vector<char> cur_;  // the chunk being read, and how far
    std::size_t at_ = 0;
};

class Archive {
public:
    Archive(zip_t* z, const XlsxLimits& lim) : z_(z), lim_(lim) {}
    ~Archive() { zip_discard(z_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    static base::Result<std::unique_ptr<Archive>> open(const std::string& path, const XlsxLimits& lim) {
        {
            std::ifstream f(path, std::ios::binary);
            if (!f) return base::Error("文件不存在或无法打开");
            unsigned char head[8] = {};
            f.read(reinterpret_cast<char*>(head), sizeof head);
            static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
            if (f.gcount() == 8 && std::equal(head, head + 8, kOle))
                return base::Error("文件是旧版 .xls 格式或已加密，请在 Excel 中另存为未加密的 .xlsx 后再导入");
        }
        int err = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!z) {
            if (err == ZIP_ER_OPEN || err == ZIP_ER_NOENT || err == ZIP_ER_READ)
                return base::Error("文件不存在或无法打开");
            return base::Error(kNotXlsx);
        }
        auto a = std::make_unique<Archive>(z, lim);
        zip_int64_t n = zip_get_num_entries(z, 0);
        if (n < 0) return base::Error(kNotXlsx);
        if (static_cast<std::uint64_t>(n) > lim.maxParts)
            return base::Error("工作簿包含的文件过多，已拒绝读取");
        return a;
    }

    bool has(const std::string& name) const {
        return zip_name_locate(z_, name.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // Streams one part through the handler, over expat.
    base::Status parse(const std::string& name, XmlHandler& h) {
        auto opened = openPart(name);
        if (!opened) return opened.error();
        ZipFileGuard fileGuard{*opened};
        PartReader in{*this, *opened, name};

        XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
        if (!p) return base::Error("内存不足，无法读取工作簿");
        ParserGuard parserGuard{p};
        ParseCtx ctx{p, &h};
        XML_SetUserData(p, &ctx);
        XML_SetElementHandler(p, onStart, onEnd);
        XML_SetCharacterDataHandler(p, onText);
        XML_SetStartDoctypeDeclHandler(p, onDoctype);
        XML_SetEntityDeclHandler(p, onEntityDecl);
        XML_SetExternalEntityRefHandler(p, onExternalEntity);
        XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

        std::vector<char> buf(64 * 1024);
        while (true) {
            long long n = in.read(buf.data(), buf.size());
            if (n < 0) return *in.error;
            bool last = n == 0;
            if (XML_Parse(p, buf.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
                if (ctx.dtd) return dtdError(name);
                if (ctx.tooDeep) return tooDeepError(name);
                if (h.error) return *h.error;
                if (h.stop) return base::okStatus();
                return malformed(name, static_cast<unsigned long>(XML_GetCurrentLineNumber(p)));
            }
            if (h.error) return *h.error;
            if (h.stop || last) return base::okStatus();
        }
    }

    // Streams one of the big parts through the handler, over the workbook scanner: the
    // handler takes start(scanner), end(name), text(piece) and has `error` and `stop`.
    template <class Handler>
    base::Status scan(const std::string& name, Handler& h) {
        auto opened = openPart(name);
        if (!opened) return opened.error();
        ZipFileGuard fileGuard{*opened};
        PartReader in{*this, *opened, name};
        Prefetch ahead(in);
        scan::XmlScanner sc(ahead);
        while (true) {
            switch (sc.next()) {
                case scan::Token::StartTag: h.start(sc); break;
                case scan::Token::EndTag: h.end(sc.name()); break;
                case scan::Token::Text: h.text(sc.text()); break;
                case scan::Token::End: return h.error ? base::Status(*h.error) : base::okStatus();
                case scan::Token::Failed:
                    switch (sc.failure()) {
                        case scan::Failure::Source:
                            return in.error ? *in.error : base::Error("内存不足，无法读取工作簿");
                        case scan::Failure::Doctype: return dtdError(name);
                        case scan::Failure::TooDeep: return tooDeepError(name);
                        default: return malformed(name, sc.failureLine());
                    }
            }
            if (h.error) return *h.error;
            if (h.stop) return base::okStatus();
        }
    }

private:
    // One part's inflated bytes, counted against the limits as they come.
    struct PartReader : scan::Source {
        PartReader(Archive& a, zip_file_t* f, const std::string& name) : a(a), f(f), name(name) {}
        long long read(char* into, std::size_t cap) override {
            zip_int64_t n = zip_fread(f, into, cap);
            if (n < 0) {
                if (zip_file_get_error(f)->zip_err == ZIP_ER_CRC)
                    error = base::Error("工作簿中的 " + shown(name) + " 已损坏（校验失败）");
                else
                    error = base::Error("读取工作簿中的 " + shown(name) + " 失败");
                return -1;
            }
            read_ += static_cast<std::uint64_t>(n);
            a.total_ += static_cast<std::uint64_t>(n);
            // The stored size may lie; what is actually inflated is what counts.
            if (read_ > a.lim_.maxPartBytes) error = a.tooBig(name);
            else if (a.total_ > a.lim_.maxTotalBytes) error = a.tooBigTotal();
            return error ? -1 : static_cast<long long>(n);
        }
        Archive& a;
        zip_file_t* f;
        const std::string& name;
        std::uint64_t read_ = 0;
        std::optional<base::Error> error;
    };

    base::Result<zip_file_t*> openPart(const std::string& name) {
        zip_int64_t idx = zip_name_locate(z_, name.c_str(), ZIP_FL_NOCASE);
        if (idx < 0) return base::Error("工作簿缺少 " + shown(name));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z_, static_cast<zip_uint64_t>(idx), 0, &st) != 0)
            return base::Error("读取工作簿中的 " + shown(name) + " 失败");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return base::Error("工作簿已加密，无法读取");
        if ((st.valid & ZIP_STAT_SIZE) && st.size > lim_.maxPartBytes) return tooBig(name);
        if ((st.valid & ZIP_STAT_SIZE) && total_ + st.size > lim_.maxTotalBytes) return tooBigTotal();
        zip_file_t* zf = zip_fopen_index(z_, static_cast<zip_uint64_t>(idx), 0);
        if (!zf) return base::Error("读取工作簿中的 " + shown(name) + " 失败");
        return zf;
    }

    static base::Error dtdError(const std::string& name) {
        return base::Error("工作簿中的 " + shown(name) + " 含有 DTD 声明，已拒绝读取");
    }
    static base::Error tooDeepError(const std::string& name) {
        return base::Error("工作簿中的 " + shown(name) + " 嵌套层级过深，已拒绝读取");
    }
    static base::Error malformed(const std::string& name, unsigned long line) {
        return base::Error(base::format("工作簿中的 %s 格式错误（第 %lu 行）", shown(name).c_str(), line));
    }

    base::Error tooBig(const std::string& name) const {
        return base::Error(base::format("工作簿中的 %s 解压后超过 %llu MB，已拒绝读取", shown(name).c_str(),
                                  static_cast<unsigned long long>(lim_.maxPartBytes >> 20)));
    }
    base::Error tooBigTotal() const {
        return base::Error(base::format("工作簿解压后的内容超过 %llu MB，已拒绝读取",
                                  static_cast<unsigned long long>(lim_.maxTotalBytes >> 20)));
    }

    zip_t* z_;
    XlsxLimits lim_;
    std::uint64_t total_ = 0;
};

// ---- package structure ----------------------------------------------------------------

struct Relationship {
    std::string type, target;
    bool external = false;
};

struct RelsHandler : XmlHandler {
    explicit RelsHandler(std::size_t max) : max(max) {}
    void start(std::string_view name, const XML_Char** atts) override {
        if (name != "Relationship") return;
        const char* id = attr(atts, "Id");
        const char* target = attr(atts, "Target");
        if (!id || !target) return;
        if (rels.size() >= max) return fail(base::Error("工作簿结构异常（关系过多），已拒绝读取"));
        const char* type = attr(atts, "Type");
        const char* mode = attr(atts, "TargetMode");
        rels[id] = {type ? type : "", target, mode && std::string_view(mode) == "External"};
    }
    void end(std::string_view) override {}
    std::size_t max;
    std::map<std::string, Relationship> rels;
};

bool typeIs(const std::string& type, std::string_view last) {
    std::size_t slash = type.rfind('/');
    return slash != std::string::npos && std::string_view(type).substr(slash + 1) == last;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The archive path a relationship target names, relative to `dir` (the source part's folder
// with a trailing "/") or, with a leading "/", to the package root. Never leaves the archive.
base::Result<std::string> resolvePart(const std::string& dir, const std::string& target) {
    std::string t;
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
            hexValue(target[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20) return base::Error("工作簿内部路径不合法：" + shown(target));
        t += c == '\\' ? '/' : c;
    }
    std::string full = !t.empty() && t[0] == '/' ? t.substr(1) : dir + t;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= full.size()) {
        std::size_t next = full.find('/', pos);
        if (next == std::string::npos) next = full.size();
        std::string seg = full.substr(pos, next - pos);
        if (seg == "..") {
            if (parts.empty()) return base::Error("工作簿内部路径不合法：" + shown(target));
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        pos = next + 1;
    }
    if (parts.empty()) return base::Error("工作簿内部路径不合法：" + shown(target));
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string folderOf(const std::string& part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string relsOf(const std::string& part) {
    std::size_t slash = part.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

struct WorkbookHandler : XmlHandler {
    explicit WorkbookHandler(std::size_t max) : max(max) {}
    struct Entry {
        std::string name, relId;
    };
    void start(std::string_view name, const XML_Char** atts) override {
        if (name == "workbookPr") {
            date1904 = xmlTrue(attr(atts, "date1904"));
        } else if (name == "sheet") {
            if (sheets.size() >= max) return fail(base::Error("工作簿包含的工作表过多，已拒绝读取"));
            const char* n = attr(atts, "name");
            const char* id = attr(atts, "id", true);
            sheets.push_back({n ? n : "", id ? id : ""});
        }
    }
    void end(std::string_view) override {}
    std::size_t max;
    bool date1904 = false;
    std::vector<Entry> sheets;
};

struct StylesHandler : XmlHandler {
    void start(std::string_view name, const XML_Char** atts) override {
        if (name == "cellXfs") {
            inCellXfs = true;
        } else if (name == "xf" && inCellXfs) {
            long long id = 0;
            const char* v = attr(atts, "numFmtId");
            if (!v || !parseInt(v, id)) id = 0;
            if (xfs.size() < kMaxStyles) xfs.push_back(static_cast<int>(id));
        } else if (name == "numFmt") {
            long long id = 0;
            const char* v = attr(atts, "numFmtId");
            const char* code = attr(atts, "formatCode");
            if (v && code && parseInt(v, id) && formats.size() < kMaxStyles)
                formats[static_cast<int>(id)] = code;
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") inCellXfs = false;
    }
    bool inCellXfs = false;
    std::vector<int> xfs;
    std::map<int, std::string> formats;
};

base::Error cellTooLong() { return base::Error("单元格内容过长，已拒绝读取"); }

// What a handler of the scanned parts carries besides its start, end and text.
struct ScanHandler {
    void fail(base::Error e) {
        if (!error) error = std::move(e);
    }
    std::optional<base::Error> error;
    bool stop = false;  // the handler has what it wants
};

struct SharedStringsHandler : ScanHandler {
    explicit SharedStringsHandler(const XlsxLimits& lim) : lim(lim) {}
    void start(scan::XmlScanner& sc) {
        std::string_view name = sc.name();
        if (name == "si") {
            inSi = true;
            cur.clear();
        } else if (name == "rPh") {
            ++phonetic;
        } else if (name == "t" && inSi) {
            inT = true;
        }
    }
    void end(std::string_view name) {
        if (name == "si") {
            if (strings.size() >= lim.maxSharedStrings)
                return fail(base::Error("工作簿的共享字符串数量超过上限，已拒绝读取"));
            strings.push_back(std::move(cur));
            cur.clear();
            inSi = false;
        } else if (name == "rPh") {
            if (phonetic > 0) --phonetic;
        } else if (name == "t") {
            inT = false;
        }
    }
    void text(std::string_view s) {
        if (!inSi || !inT || phonetic > 0) return;
        if (cur.size() + s.size() > lim.maxCellBytes) return fail(cellTooLong());
        cur += s;
    }
    const XlsxLimits& lim;
    bool inSi = false, inT = false;
    int phonetic = 0;  // inside a phonetic run, whose text is not shown in the cell
    std::string cur;
    std::vector<std::string> strings;
};

bool parseRef(std::string_view ref, int& row, int& col) {
    std::size_t i = 0;
    long long c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        char u = ref[i] >= 'a' ? static_cast<char>(ref[i] - 'a' + 'A') : ref[i];
        c = c * 26 + (u - 'A' + 1);
        if (c > kMaxColumn) return false;
        ++i;
    }
    if (i == 0) return false;
    long long r = 0;
    if (i == ref.size() || !parseInt(ref.substr(i), r) || r < 1 || r > kMaxRowNumber) return false;
    row = static_cast<int>(r);
    col = static_cast<int>(c);
    return true;
}

}  // namespace

int columnOfRef(const std::string& ref) {
    int row = 0, col = 0;
    return parseRef(ref, row, col) ? col : 0;
}

// ---- the reader -----------------------------------------------------------------------

struct XlsxReader::Impl {
    std::unique_ptr<Archive> zip;
    XlsxLimits lim;
    std::vector<SheetInfo> sheets;
    std::vector<std::string> problems;  // by sheet: why it cannot be read, or empty
    bool date1904 = false;
    std::vector<std::string> shared;
    std::vector<int> xfs;
    std::map<int, std::string> customFormats;
    std::map<int, NumberFormat> formatCache;  // by format id: no more entries than styles.xml names

    struct StyleFormat {
        const NumberFormat* format = nullptr;
        bool general = false;  // the General format: whole numbers show as written
    };
    std::vector<StyleFormat> byStyle;  // by style index, filled as styles are met
    StyleFormat outOfRange;            // a style index styles.xml does not have
    bool reading = false;              // a sheet is being streamed

    const NumberFormat& formatOf(int style) { return *styleFormat(style).format; }

    const StyleFormat& styleFormat(int style) {
        bool known = style >= 0 && static_cast<std::size_t>(style) < xfs.size();
        if (known && byStyle.size() != xfs.size()) byStyle.resize(xfs.size());
        StyleFormat& f = known ? byStyle[static_cast<std::size_t>(style)] : outOfRange;
        if (f.format) return f;
        int id = known ? xfs[static_cast<std::size_t>(style)] : 0;
        auto c = customFormats.find(id);
        std::string code = c != customFormats.end() ? c->second : builtinFormatCode(id);
        auto it = formatCache.find(id);
        if (it == formatCache.end()) it = formatCache.emplace(id, NumberFormat(code)).first;
        f.format = &it->second;
        f.general = code.empty() || base::equalsNoCase(code, "general");
        return f;
    }
};

namespace {

// The text without surrounding white space: the text itself when it plainly has none.
std::string_view trimmed(std::string_view v, std::string& scratch) {
    auto inner = [](unsigned char c) { return c > 0x20 && c < 0x7F; };
    if (v.empty() || (inner(static_cast<unsigned char>(v.front())) && inner(static_cast<unsigned char>(v.back()))))
        return v;
    scratch = base::trim(v);
    return scratch;
}

// A whole number as the General format shows it: digits without a leading zero, at most 15.
bool plainWholeNumber(std::string_view v) {
    std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
    std::size_t digits = v.size() - i;
    if (digits == 0 || digits > 15) return false;
    if (v[i] == '0') return digits == 1 && i == 0;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

template <std::size_t N>
inline bool is(std::string_view name, const char (&lit)[N]) {
    if (name.size() != N - 1) return false;
    for (std::size_t i = 0; i < N - 1; ++i)
        if (name[i] != lit[i]) return false;
    return true;
}

// A number whose text its format gives.
struct PendingRender {
    int col = 0;
    const NumberFormat* format = nullptr;
    double value = 0;
};

// Reads one sheet's rows as displayed texts.
struct SheetHandler : ScanHandler {
    SheetHandler(XlsxReader::Impl& book, const std::function<bool(SheetRow&)>& onRow,
                 std::vector<CellRange>* merges)
        : book(book), onRow(onRow), merges(merges) {}

    void start(scan::XmlScanner& sc) {
        std::string_view name = sc.name();
        if (is(name, "sheetData")) {
            inSheetData = true;
        } else if (is(name, "row") && inSheetData) {
            if (++rowsSeen > book.lim.maxRows)
                return fail(base::Error(base::format("工作表行数超过 %zu 行上限，已拒绝读取", book.lim.maxRows)));
            long long r = lastRow + 1;
            if (const std::string_view* v = sc.attr("r")) {
                if (!parseInt(*v, r) || r < 1 || r > kMaxRowNumber)
                    return fail(base::Error("工作表中的行号不正确：" + shown(*v)));
            } else if (r > kMaxRowNumber) {
                return fail(base::Error(base::format("工作表行数超过 %d 行上限，已拒绝读取", kMaxRowNumber)));
            }
            inRow = true;
            row.number = static_cast<int>(r);
            // The cells' strings stay for the next row (emptied), so their room is reused.
            for (std::string& c : row.cells) c.clear();
            renders.clear();
            used = 0;
            lastCol = 0;
        } else if (is(name, "c") && inRow) {
            int col = lastCol + 1;
            if (const std::string_view* v = sc.attr("r")) {
                int rr = 0;
                if (!parseRef(*v, rr, col)) return fail(base::Error("工作表中的单元格位置不正确：" + shown(*v)));
            } else if (col > kMaxColumn) {
                return fail(base::Error("工作表中的单元格位置不正确"));
            }
            inCell = true;
            cell.col = col;
            cell.style = 0;
            cell.kind = Kind::Number;
            cell.v.clear();
            cell.inline_.clear();
            cell.hasV = cell.hasIs = false;
            if (const std::string_view* t = sc.attr("t")) cell.kind = kindOf(*t);
            long long s = 0;
            if (const std::string_view* v = sc.attr("s"); v && parseInt(*v, s) && s >= 0 && s < 1000000)
                cell.style = static_cast<int>(s);
        } else if (inCell) {
            if (is(name, "v")) {
                inV = true;
                cell.hasV = true;
            } else if (is(name, "is")) {
                inIs = true;
                cell.hasIs = true;
            } else if (is(name, "rPh")) {
                ++phonetic;
            } else if (is(name, "t") && inIs) {
                inT = true;
            }
        } else if (is(name, "mergeCell") && merges) {
            const std::string_view* ref = sc.attr("ref");
            if (!ref || merges->size() >= kMaxMerges) return;
            std::string_view r(*ref);
            std::size_t colon = r.find(':');
            CellRange m;
            bool okA = parseRef(r.substr(0, colon), m.firstRow, m.firstCol);
            bool okB = colon == std::string_view::npos
                           ? (m.lastRow = m.firstRow, m.lastCol = m.firstCol, true)
                           : parseRef(r.substr(colon + 1), m.lastRow, m.lastCol);
            if (okA && okB) merges->push_back(m);
        }
    }

    void end(std::string_view name) {
        if (is(name, "sheetData")) {
            inSheetData = false;
        } else if (is(name, "row") && inRow) {
            inRow = false;
            lastRow = row.number;
            row.cells.resize(used);  // trailing empty cells dropped
            if (!onRow(row)) stop = true;
        } else if (is(name, "c") && inCell) {
            inCell = inV = inIs = inT = false;
            phonetic = 0;
            deferred.format = nullptr;
            display(shownText);
            if (error) return;
            lastCol = cell.col;
            auto col = static_cast<std::size_t>(cell.col);
            if (deferred.format) {
                if (row.cells.size() < col) row.cells.resize(col);
                used = std::max(used, col);
                renders.push_back(deferred);
            } else if (!shownText.empty()) {
                if (row.cells.size() < col) row.cells.resize(col);
                used = std::max(used, col);
                row.cells[col - 1].swap(shownText);
                // A text written later in the same place wins over a number waiting to be shown.
                std::erase_if(renders, [&](const PendingRender& p) { return p.col == cell.col; });
            }
        } else if (is(name, "v")) {
            inV = false;
        } else if (is(name, "is")) {
            inIs = false;
        } else if (is(name, "t")) {
            inT = false;
        } else if (is(name, "rPh")) {
            if (phonetic > 0) --phonetic;
        }
    }

    void text(std::string_view s) {
        std::string* into = nullptr;
        if (inV) into = &cell.v;
        else if (inIs && inT && phonetic == 0) into = &cell.inline_;
        if (!into) return;
        if (into->size() + s.size() > book.lim.maxCellBytes) return fail(cellTooLong());
        *into += s;
    }

    enum class Kind { Number, Shared, Inline, Str, Bool, Date };

    static Kind kindOf(std::string_view t) {
        if (is(t, "s")) return Kind::Shared;
        if (is(t, "inlineStr")) return Kind::Inline;
        if (is(t, "str") || is(t, "e")) return Kind::Str;
        if (is(t, "b")) return Kind::Bool;
        if (is(t, "d")) return Kind::Date;
        return Kind::Number;  // "n" and anything unknown
    }

    // The text the cell shows, into `out`. A formula without a cached value shows nothing here.
    void display(std::string& out) {
        out.clear();
        switch (cell.kind) {
            case Kind::Shared: {
                long long idx = 0;
                if (!cell.hasV || trimmed(cell.v, scratch).empty()) return;
                if (!parseInt(cell.v, idx) || idx < 0 || static_cast<std::size_t>(idx) >= book.shared.size())
                    return fail(base::Error("工作表引用了不存在的共享字符串"));
                out.assign(book.shared[static_cast<std::size_t>(idx)]);
                return;
            }
            case Kind::Inline:
                out.assign(cell.hasIs ? cell.inline_ : cell.v);
                return;
            case Kind::Str:
                out.assign(cell.v);
                return;
            case Kind::Bool: {
                std::string_view v = trimmed(cell.v, scratch);
                if (v == "1" || v == "true") out.assign("TRUE");
                else if (v == "0" || v == "false") out.assign("FALSE");
                else out.assign(v);
                return;
            }
            case Kind::Date: {  // an ISO 8601 date-time text
                std::string_view v = trimmed(cell.v, scratch);
                if (book.formatOf(cell.style).isDate() && v.size() >= 10 && core::validDate(v.substr(0, 10)))
                    out.assign(v.substr(0, 10));
                else
                    out.assign(v);
                return;
            }
            case Kind::Number:
                break;
        }
        std::string_view v = trimmed(cell.v, scratch);
        if (v.empty()) return;
        double d = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
            out.assign(v);
            return;
        }
        const auto& f = book.styleFormat(cell.style);
        if (f.general && plainWholeNumber(v)) out.assign(v);  // what General shows for it
        else if (deferRender) deferred = {cell.col, f.format, d};
        else out = f.format->render(d, book.date1904);
    }

    struct Cell {
        int col = 0, style = 0;
        Kind kind = Kind::Number;
        std::string v, inline_;
        bool hasV = false, hasIs = false;
    };

    XlsxReader::Impl& book;
    const std::function<bool(SheetRow&)>& onRow;
    std::vector<CellRange>* merges;
    bool inSheetData = false, inRow = false, inCell = false, inV = false, inIs = false, inT = false;
    int phonetic = 0;
    std::size_t rowsSeen = 0;
    long long lastRow = 0;
    int lastCol = 0;
    std::size_t used = 0;  // cells of the row up to its last shown one
    SheetRow row;
    Cell cell;
    std::string shownText, scratch;
    // With deferRender, numbers that need their format are rendered by the thread taking the
    // rows: `renders` lists the row's, in cell order.
    bool deferRender = false;
    PendingRender deferred;
    std::vector<PendingRender> renders;
};

// The row's numbers rendered into their cells (an empty rendering leaves the cell as it was),
// trailing empty cells dropped.
void applyRenders(SheetRow& row, const std::vector<PendingRender>& renders, bool date1904) {
    if (renders.empty()) return;
    for (const PendingRender& p : renders) {
        std::string text = p.format->render(p.value, date1904);
        if (!text.empty()) row.cells[static_cast<std::size_t>(p.col - 1)] = std::move(text);
    }
    while (!row.cells.empty() && row.cells.back().empty()) row.cells.pop_back();
}

// Rows passed from the thread that reads them to the caller's, a batch at a time. Batches
// come back once consumed, so the rows' strings keep their room.
struct RowItem {
    SheetRow row;
    std::vector<PendingRender> renders;
};

class RowPipe {
public:
    static constexpr std::size_t kBatch = 512;
    static constexpr std::size_t kInFlight = 16;

    // Hands a full batch over and gives one to fill next; false once the caller has stopped.
    bool put(std::vector<RowItem>& batch) {
        std::unique_lock<std::mutex> l(m_);
        canPut_.wait(l, [&] { return full_.size() < kInFlight || stopped_; });
        if (stopped_) return false;
        full_.push_back(std::move(batch));
        batch.clear();
        if (!free_.empty()) {
            batch = std::move(free_.back());
            free_.pop_back();
        }
        canTake_.notify_one();
        return true;
    }
    // The reading thread is done.
    void finish() {
        std::lock_guard<std::mutex> l(m_);
        finished_ = true;
        canTake_.notify_one();
    }
    // Gives the consumed batch back and takes the next; false when no batch is left.
    bool take(std::vector<RowItem>& batch) {
        std::unique_lock<std::mutex> l(m_);
        if (!batch.empty()) free_.push_back(std::move(batch));
        batch.clear();
        canTake_.wait(l, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        canPut_.notify_one();
        return true;
    }
    // The caller wants no more rows.
    void stop() {
        std::lock_guard<std::mutex> l(m_);
        stopped_ = true;
        canPut_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable canPut_, canTake_;
    std::deque<std::vector<RowItem>> full_;
    std::vector<std::vector<RowItem>> free_;
    bool finished_ = false, stopped_ = false;
};

}  // namespace

XlsxReader::XlsxReader(std::unique_ptr<Impl> impl) : p_(std::move(impl)) {}
XlsxReader::~XlsxReader() = default;

base::Result<std::unique_ptr<XlsxReader>> XlsxReader::open(const std::string& path, const XlsxLimits& limits) {
    auto zip = Archive::open(path, limits);
    if (!zip) return zip.error();
    auto impl = std::make_unique<Impl>();
    impl->zip = std::move(*zip);
    impl->lim = limits;
    Archive& a = *impl->zip;

    // The package relationships name the workbook part; the usual place is the fallback.
    std::string workbook = "xl/workbook.xml";
    if (a.has("_rels/.rels")) {
        RelsHandler root(limits.maxParts);
        TB_TRY(a.parse("_rels/.rels", root));
        for (const auto& [id, rel] : root.rels) {
            if (typeIs(rel.type, "officeDocument") && !rel.external) {
                auto p = resolvePart("", rel.target);
                if (!p) return p.error();
                workbook = *p;
                break;
            }
        }
    }
    if (!a.has(workbook)) return base::Error(kNotXlsx);

    WorkbookHandler wb(limits.maxParts);
    TB_TRY(a.parse(workbook, wb));
    impl->date1904 = wb.date1904;

    std::map<std::string, Relationship> rels;
    std::string relsPart = relsOf(workbook);
    if (a.has(relsPart)) {
        RelsHandler h(limits.maxParts);
        TB_TRY(a.parse(relsPart, h));
        rels = std::move(h.rels);
    }
    std::string dir = folderOf(workbook);
    std::string stylesPart, sharedPart;
    for (const auto& [id, rel] : rels) {
        if (rel.external) continue;
        if (typeIs(rel.type, "styles") && stylesPart.empty()) {
            auto p = resolvePart(dir, rel.target);
            if (!p) return p.error();
            stylesPart = *p;
        } else if (typeIs(rel.type, "sharedStrings") && sharedPart.empty()) {
            auto p = resolvePart(dir, rel.target);
            if (!p) return p.error();
            sharedPart = *p;
        }
    }
    if (stylesPart.empty() && a.has(dir + "styles.xml")) stylesPart = dir + "styles.xml";
    if (sharedPart.empty() && a.has(dir + "sharedStrings.xml")) sharedPart = dir + "sharedStrings.xml";

    for (const auto& e : wb.sheets) {
        auto it = rels.find(e.relId);
        if (it == rels.end()) {
            impl->sheets.push_back({e.name, ""});
            impl->problems.push_back("工作表 " + shown(e.name) + " 的数据位置缺失");
            continue;
        }
        const Relationship& rel = it->second;
        if (!typeIs(rel.type, "worksheet")) continue;  // chart and dialog sheets hold no rows
        if (rel.external) {
            impl->sheets.push_back({e.name, ""});
            impl->problems.push_back("工作表 " + shown(e.name) + " 指向外部文件，已拒绝读取");
            continue;
        }
        auto p = resolvePart(dir, rel.target);
        impl->sheets.push_back({e.name, p ? *p : std::string()});
        impl->problems.push_back(p ? std::string() : p.error().text());
    }

    if (!stylesPart.empty() && a.has(stylesPart)) {
        StylesHandler h;
        TB_TRY(a.parse(stylesPart, h));
        impl->xfs = std::move(h.xfs);
        impl->customFormats = std::move(h.formats);
    }
    if (!sharedPart.empty() && a.has(sharedPart)) {
        SharedStringsHandler h(limits);
        TB_TRY(a.scan(sharedPart, h));
        impl->shared = std::move(h.strings);
    }
    return std::unique_ptr<XlsxReader>(new XlsxReader(std::move(impl)));
}

const std::vector<SheetInfo>& XlsxReader::sheets() const { return p_->sheets; }

const SheetInfo* XlsxReader::sheetNamed(const std::string& name) const {
    for (const SheetInfo& s : p_->sheets)
        if (s.name == name) return &s;
    return nullptr;
}

const SheetInfo* XlsxReader::sheetAt(std::size_t index) const {
    return index < p_->sheets.size() ? &p_->sheets[index] : nullptr;
}

bool XlsxReader::date1904() const { return p_->date1904; }

base::Status XlsxReader::forEachRow(const SheetInfo& s, const std::function<bool(SheetRow&)>& onRow,
                                    std::vector<CellRange>* merges) {
    const auto& list = p_->sheets;
    std::less<const SheetInfo*> before;  // well defined for pointers into other objects too
    if (!list.empty() && !before(&s, &list.front()) && !before(&list.back(), &s)) {
        const std::string& problem = p_->problems[static_cast<std::size_t>(&s - &list.front())];
        if (!problem.empty()) return base::Error(problem);
    }
    if (s.part.empty()) return base::Error("工作表 " + shown(s.name) + " 的数据位置缺失");
    if (p_->reading) return base::Error("同一工作簿一次只能读取一张工作表");
    p_->reading = true;
    struct Reading {
        bool& flag;
        ~Reading() { flag = false; }
    } reading{p_->reading};
    if (merges) merges->clear();

    // The sheet is inflated, scanned and turned into texts on a second thread while this one
    // hands the rows to onRow, a batch at a time.
    RowPipe pipe;
    base::Status result;
    std::exception_ptr thrown;
    auto work = [&] {
        try {
            std::vector<RowItem> batch;
            std::size_t n = 0;
            SheetHandler* handler = nullptr;
            std::function<bool(SheetRow&)> push = [&](SheetRow& r) {
                // The row takes the place of one already consumed, whose strings it reuses.
                if (n == batch.size()) batch.emplace_back();
                std::swap(batch[n].row, r);
                std::swap(batch[n].renders, handler->renders);
                if (++n < RowPipe::kBatch) return true;
                n = 0;
                return pipe.put(batch);
            };
            SheetHandler h(*p_, push, merges);
            h.deferRender = true;
            handler = &h;
            result = p_->zip->scan(s.part, h);
            if (n > 0) {
                batch.resize(n);
                pipe.put(batch);
            }
        } catch (...) {
            thrown = std::current_exception();
        }
        pipe.finish();
    };
    std::thread worker;
    try {
        worker = std::thread(work);
    } catch (const std::system_error&) {
        SheetHandler h(*p_, onRow, merges);  // no thread to be had: all on this one
        return p_->zip->scan(s.part, h);
    }
    struct Join {
        RowPipe& pipe;
        std::thread& t;
        ~Join() {
            pipe.stop();
            if (t.joinable()) t.join();
        }
    } join{pipe, worker};
    bool stopped = false;
    std::vector<RowItem> batch;
    const bool date1904 = p_->date1904;
    while (!stopped && pipe.take(batch)) {
        for (RowItem& item : batch) {
            applyRenders(item.row, item.renders, date1904);
            if (!onRow(item.row)) {
                stopped = true;
                break;
            }
        }
    }
    pipe.stop();
    worker.join();
    if (thrown) std::rethrow_exception(thrown);
    return stopped ? base::okStatus() : result;
}

base::Result<SheetContents> XlsxReader::readSheet(const SheetInfo& s) {
    SheetContents out;
    std::size_t cells = 0;
    bool tooMany = false;
    auto st = forEachRow(
        s,
        [&](SheetRow& row) {
            cells += row.cells.size() + 1;
            if (cells > p_->lim.maxStoredCells) {
                tooMany = true;
                return false;
            }
            out.rows.push_back(std::move(row));
            return true;
        },
        &out.merges);
    if (!st) return st.error();
    if (tooMany) return base::Error("工作表内容过多，已拒绝读取");
    return out;
}

}  // namespace excelio
