/*
 * Opens a workbook's zip archive and streams its XML parts under limits on part count, part size,
 * total inflated size and nesting depth. openPart() finds a part and wraps it in a PartReader,
 * which counts the inflated bytes against a total shared by the whole archive. parse() feeds such
 * a reader to expat, whose callbacks pass elements and text to an XmlHandler until the part ends,
 * the handler stops or something is refused. Prefetch moves the reading of a source to a second
 * thread and hands its chunks over through a queue. The error builders at the end serve both
 * parse() and scanFailure(), so expat and XmlScanner refuse in the same words.
 */
#include "excelio/xlsx_archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"

namespace excelio {
namespace {


// The parser is created with a space as namespace separator, so expat reports a namespaced name as
// "uri row", from which this gives "row". A name without a namespace has no space and comes back
// whole.
std::string_view localName(const XML_Char* name) {
    std::string_view n(name);
    std::size_t sp = n.rfind(' ');
    return sp == std::string_view::npos ? n : n.substr(sp + 1);
}

// No part of a workbook nests more than a dozen elements; expat keeps every open element,
// so a deeper document is refused before it can cost memory out of all proportion to its size.
constexpr int kMaxXmlDepth = 128;

// State of one parse() call, reached by the callbacks through expat's user data. Stopping the
// parser makes XML_Parse return an error, so dtd and tooDeep record the reason for parse() to tell
// it from bad XML.
struct ParseCtx {
    XML_Parser parser;
    XmlHandler* h;
    bool dtd = false;
    int depth = 0;
    bool tooDeep = false;
};

// Called after each handler call, so a request to stop takes effect at once. XML_FALSE makes the
// stop final, not a pause.
void halt(ParseCtx* c) {
    if (c->h->error || c->h->stop || c->dtd) XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* c = static_cast<ParseCtx*>(ud);
    // Depth 128 still passes and 129 stops the parse.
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
    // Counted down before the check below, to stay in step with onStart. That check is needed
    // because expat may still deliver an end callback after a stop, as for an empty element.
    --c->depth;
    if (c->h->error || c->h->stop) return;
    c->h->end(localName(name));
    halt(c);
}

// Expat may deliver one run of text in several calls, so a handler has to join the pieces itself.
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
    // Makes expat fail the parse when it meets an external entity; nothing is fetched.
    return XML_STATUS_ERROR;
}

// Frees the parser on each way out of parse().
struct ParserGuard {
    XML_Parser p;
    ~ParserGuard() { XML_ParserFree(p); }
};


}  // namespace

// Shortens a name for use in a message: above 120 bytes it is cut at a character boundary, so that
// no UTF-8 sequence is split, and "…" is added.
std::string shown(std::string_view s) {
    if (s.size() <= 120) return std::string(s);
    return std::string(s.substr(0, base::utf8::boundaryAtOrBefore(s, 120))) + "…";
}

// The value of an attribute by local name: without a namespace, or (rel) in the
// relationships namespace of either OOXML flavour.
const char* attr(const XML_Char** atts, std::string_view local, bool rel) {
    // Expat passes names and values alternately, ended by a null, hence the step of 2. The value
    // returned belongs to expat and lasts only for the current callback.
    for (int i = 0; atts[i]; i += 2) {
        std::string_view n(atts[i]);
        std::size_t sp = n.rfind(' ');
        std::string_view ln = sp == std::string_view::npos ? n : n.substr(sp + 1);
        if (ln != local) continue;
        bool inRelNs = sp != std::string_view::npos &&
                       n.substr(0, sp).find("relationships") != std::string_view::npos;
        // On an element with both id and r:id, rel false gives the plain id and rel true the one
        // in the relationships namespace.
        if (rel ? inRelNs : sp == std::string_view::npos) return atts[i + 1];
    }
    return nullptr;
}


// ---- read-ahead -----------------------------------------------------------------------

namespace {
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kAhead = 32;
}  // namespace

// The source must outlive this object and must not be read by others meanwhile, since the thread
// reads from it on its own.
Archive::Prefetch::Prefetch(scan::Source& in) : in_(in), queue_(kAhead, kAhead * kChunk) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread could be started: read() then calls the source directly, which is slower but
        // gives the same bytes.
        direct_ = true;
    }
}

Archive::Prefetch::~Prefetch() {
    // Stopping the queue comes first, because run() leaves its loop on that signal and join()
    // would otherwise wait for the whole source to be read.
    queue_.stop();
    if (thread_.joinable()) thread_.join();
}

long long Archive::Prefetch::read(char* into, std::size_t cap) {
    if (direct_) return in_.read(into, cap);
    // True at the first call too, when both are 0. One call never spans two chunks: with a cap of
    // 10000, a full chunk of 65536 bytes goes out as six reads of 10000 and one of 5536.
    if (at_ == cur_.size()) {
        if (!cur_.empty()) queue_.giveBack(std::move(cur_));
        cur_.clear();
        at_ = 0;
        // Once the queue has no more, result_ tells the caller why: 0 for the end of the data,
        // negative for a failed read.
        if (!queue_.take(cur_)) return result_;
    }
    std::size_t n = std::min(cap, cur_.size() - at_);
    std::memcpy(into, cur_.data() + at_, n);
    at_ += n;
    return static_cast<long long>(n);
}

void Archive::Prefetch::run() {
    long long n = -1;
    // An exception that escaped a thread's function would end the program, so it is turned into a
    // failed read.
    try {
        while (!queue_.stopped()) {
            std::vector<char> chunk = queue_.reuse();
            chunk.resize(kChunk);
            n = in_.read(chunk.data(), chunk.size());
            if (n <= 0) break;
            // read() takes the chunk's size as its number of valid bytes, so a short read has to
            // shrink it.
            chunk.resize(static_cast<std::size_t>(n));
            if (!queue_.put(std::move(chunk), static_cast<std::size_t>(n))) return;
        }
    } catch (...) {
        n = -1;  // out of memory: the read fails
    }
    result_ = n;  // published by finish(), read only after take() has said no more
    queue_.finish();
}

// ---- the archive ----------------------------------------------------------------------

base::Result<std::unique_ptr<Archive>> Archive::open(const std::string& path, const XlsxLimits& lim) {
    {
        std::ifstream f(path, std::ios::binary);
        if (!f) return base::Error("文件不存在或无法打开");
        unsigned char head[8] = {};
        f.read(reinterpret_cast<char*>(head), sizeof head);
        static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        // A file shorter than 8 bytes skips this test and is left to the zip check.
        if (f.gcount() == 8 && std::equal(head, head + 8, kOle))
            return base::Error("文件是旧版 .xls 格式或已加密，请在 Excel 中另存为未加密的 .xlsx 后再导入");
    }
    zipio::Opened o = zipio::openArchive(path);
    if (!o.zip) return base::Error(o.missing || o.unreadable ? "文件不存在或无法打开" : kNotXlsx);
    auto n = zipio::entryCount(o.zip.get());
    if (!n) return base::Error(kNotXlsx);
    auto a = std::make_unique<Archive>(std::move(o.zip), lim);
    if (*n > lim.maxParts)
        return base::Error("工作簿包含的文件过多，已拒绝读取");
    return a;
}

bool Archive::has(const std::string& name) const {
    // Ignores case just as openPart() does, so the two agree on whether a part exists.
    return zip_name_locate(z_.get(), name.c_str(), ZIP_FL_NOCASE) >= 0;
}

// Streams one part through the handler, over expat.
base::Status Archive::parse(const std::string& name, XmlHandler& h) {
    TB_ASSIGN_OR_RETURN(auto part, openPart(name));
    PartReader& in = *part;

    // The space separator is what localName() and attr() split on.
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
    // Expat is told not to process parameter entities, so an external DTD subset is not read
    // either.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    std::vector<char> buf(64 * 1024);
    while (true) {
        long long n = in.read(buf.data(), buf.size());
        // PartReader::read() sets error on each path that returns -1, so it can be dereferenced
        // here.
        if (n < 0) return *in.error;
        // An empty read is passed on as the final call, which lets expat report a document that
        // ends with elements still open.
        bool last = n == 0;
        if (XML_Parse(p, buf.data(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
            // A deliberate stop also arrives here as an error, so the reasons are checked before
            // the part is called malformed; a handler that has seen enough ends in success.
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

long long Archive::PartReader::read(char* into, std::size_t cap) {
    long long n = in.read(into, cap);
    if (n < 0) {
        switch (in.failure()) {
            case zipio::BoundedReader::Failure::BadChecksum:
                error = base::Error("工作簿中的 " + shown(name) + " 已损坏（校验失败）");
                break;
            case zipio::BoundedReader::Failure::TooBig: error = a.tooBig(name); break;
            default: error = base::Error("读取工作簿中的 " + shown(name) + " 失败");
        }
        return -1;
    }
    // The stored size may lie; what is actually inflated is what counts.
    a.total_ += static_cast<std::uint64_t>(n);
    // total_ runs on across parts, so a part read twice counts twice. Once error is set, later
    // reads return -1 as well.
    if (a.total_ > a.lim_.maxTotalBytes) error = a.tooBigTotal();
    return error ? -1 : n;
}

base::Result<std::unique_ptr<Archive::PartReader>> Archive::openPart(const std::string& name) {
    zip_int64_t idx = zip_name_locate(z_.get(), name.c_str(), ZIP_FL_NOCASE);
    if (idx < 0) return base::Error("工作簿缺少 " + shown(name));
    const auto index = static_cast<zip_uint64_t>(idx);
    auto e = zipio::entryInfo(z_.get(), index);
    if (!e) return base::Error("读取工作簿中的 " + shown(name) + " 失败");
    if (e->encrypted) return base::Error("工作簿已加密，无法读取");
    // The stated size allows a refusal before anything is inflated: with a total limit of 100 MB
    // and 90 MB already counted, a part stating 20 MB is turned away. The limit given to the
    // BoundedReader below covers parts that state too little.
    if (e->size > lim_.maxPartBytes) return tooBig(name);
    if (total_ + e->size > lim_.maxTotalBytes) return tooBigTotal();
    auto in = zipio::BoundedReader::open(z_.get(), index, lim_.maxPartBytes);
    if (!in) return base::Error("读取工作簿中的 " + shown(name) + " 失败");
    // The reader adds to this archive's total and reads from its zip handle, so the archive must
    // outlive it.
    return std::make_unique<PartReader>(*this, std::move(*in), name);
}

base::Status Archive::scanFailure(const scan::XmlScanner& sc, const PartReader& in, const std::string& name) const {
    switch (sc.failure()) {
        // The scanner knows only that its source failed; the reason is in the PartReader, and if
        // none was recorded, memory ran out.
        case scan::Failure::Source: return in.error ? *in.error : base::Error("内存不足，无法读取工作簿");
        case scan::Failure::Doctype: return dtdError(name);
        case scan::Failure::TooDeep: return tooDeepError(name);
        default: return malformed(name, sc.failureLine());
    }
}

base::Error Archive::dtdError(const std::string& name) {
    return base::Error("工作簿中的 " + shown(name) + " 含有 DTD 声明，已拒绝读取");
}

base::Error Archive::tooDeepError(const std::string& name) {
    return base::Error("工作簿中的 " + shown(name) + " 嵌套层级过深，已拒绝读取");
}

base::Error Archive::malformed(const std::string& name, unsigned long line) {
    return base::Error(base::format("工作簿中的 %s 格式错误（第 %lu 行）", shown(name).c_str(), line));
}

base::Error Archive::tooBig(const std::string& name) const {
    // The shift gives whole megabytes: 209715200 bytes are shown as 200, and a limit below 1048576
    // would show as 0.
    return base::Error(base::format("工作簿中的 %s 解压后超过 %llu MB，已拒绝读取", shown(name).c_str(),
                                    static_cast<unsigned long long>(lim_.maxPartBytes >> 20)));
}

base::Error Archive::tooBigTotal() const {
    return base::Error(base::format("工作簿解压后的内容超过 %llu MB，已拒绝读取",
                                    static_cast<unsigned long long>(lim_.maxTotalBytes >> 20)));
}

}  // namespace excelio
