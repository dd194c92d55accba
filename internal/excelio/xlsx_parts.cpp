/*
 * Gathers everything the sheet reader needs before any rows are read, starting from the package
 * relationships and ending in one Package. readPackage finds the workbook part, parses it, then
 * uses the workbook's own relationships to locate the styles, the shared strings and the
 * worksheets. Small parts go through expat handlers and the shared strings through the scanner;
 * the handlers collect into their own fields, which are then moved or copied into the Package. The
 * order matters: relationship targets are relative to the workbook's folder, so nothing else can
 * be located until the workbook is known.
 */
#include "excelio/xlsx_parts.h"

#include "base/utf8.h"

namespace excelio {
namespace {

// Caps the cell styles and the custom formats separately. Entries past it are dropped without
// failing the read.
constexpr std::size_t kMaxStyles = 200000;

bool xmlTrue(const char* v) {
    return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

struct Relationship {
    std::string type, target;
    bool external = false;
};

// Collects relationships by Id; a repeated Id replaces the earlier one. The map sorts by Id, so
// later searches go in Id order, not document order.
struct RelsHandler : XmlHandler {
    explicit RelsHandler(std::size_t max) : max(max) {}
    void start(std::string_view name, const XML_Char** atts) override {
        if (name != "Relationship") return;
        const char* id = attr(atts, "Id");
        const char* target = attr(atts, "Target");
        if (!id || !target) return;
        // Tested before the insert, so once the map is full even a repeated Id is refused.
        if (rels.size() >= max) return fail(base::Error("工作簿结构异常（关系过多），已拒绝读取"));
        const char* type = attr(atts, "Type");
        const char* mode = attr(atts, "TargetMode");
        rels[id] = {type ? type : "", target, mode && std::string_view(mode) == "External"};
    }
    void end(std::string_view) override {}
    std::size_t max;
    std::map<std::string, Relationship> rels;
};

// Compares only what follows the last slash, so the same kind matches under either OOXML
// namespace. A type without a slash matches nothing.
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
    // Escapes are decoded before the path is split, so an encoded "%2e%2e" or "%2F" meets the same
    // segment checks as the plain characters. With dir "xl/", the target "../a%20b.xml" gives "a
    // b.xml".
    std::string t;
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        // An incomplete or non-hex escape such as "%4" at the end stays as literal text.
        if (c == '%' && i + 2 < target.size() && hexValue(target[i + 1]) >= 0 &&
            hexValue(target[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        }
        // Looks at the decoded byte, so "%00" is refused just like a raw control character.
        if (static_cast<unsigned char>(c) < 0x20) return base::Error("工作簿内部路径不合法：" + shown(target));
        t += c == '\\' ? '/' : c;
    }
    std::string full = !t.empty() && t[0] == '/' ? t.substr(1) : dir + t;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // The loop runs once more when pos equals the size, as after a trailing slash; that empty
    // segment is skipped below.
    while (pos <= full.size()) {
        std::size_t next = full.find('/', pos);
        if (next == std::string::npos) next = full.size();
        std::string seg = full.substr(pos, next - pos);
        if (seg == "..") {
            // Climbing above the root is an error rather than being clamped to the root.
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

// Keeps the trailing slash and gives empty text for a part at the root, so a file name can be
// appended directly.
std::string folderOf(const std::string& part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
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
            // The id is looked up in the relationships namespace; it is the key into the
            // workbook's relationships, not the sheet's own number.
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
            // xf elements also occur under cellStyleXfs, but cells index the cellXfs list, so only
            // those are collected.
            inCellXfs = true;
        } else if (name == "xf" && inCellXfs) {
            long long id = 0;
            const char* v = attr(atts, "numFmtId");
            // A missing or unreadable id counts as 0 (General). The entry is still added, since
            // skipping it would shift the index of every later style.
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



// Joins the text of all t elements inside one si, so rich text runs "ab" and "c" become the single
// string "abc", while phonetic runs are left out.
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
            // An empty si is stored too, because cells refer to shared strings by position.
            strings.push_back(std::move(cur));
            // A moved-from string has unspecified contents, so it is cleared before reuse.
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
        // The text of one string may arrive in several pieces, so the limit is tested against the
        // running total before appending.
        if (cur.size() + s.size() > lim.maxCellBytes) return fail(cellTooLong());
        cur += s;
    }
    const XlsxLimits& lim;
    bool inSi = false, inT = false;
    int phonetic = 0;  // inside a phonetic run, whose text is not shown in the cell
    std::string cur;
    std::vector<std::string> strings;
};

}  // namespace

// On failure out keeps its old value. The number must fill the whole trimmed text: " 42 " gives
// 42, while "42x" is refused.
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

base::Error cellTooLong() { return base::Error("单元格内容过长，已拒绝读取"); }

// Returns true when the text was cut; a keptCellBytes of 0 means no cutting. The cut falls back to
// a character boundary: with a limit of 4, two three-byte characters keep only the first.
bool assignCellStart(std::string& out, std::string_view text, const XlsxLimits& limits) {
    const std::size_t keep = limits.keptCellBytes;
    if (keep == 0 || text.size() <= keep) {
        out.assign(text);
        return false;
    }
    out.assign(text.substr(0, base::utf8::boundaryAtOrBefore(text, keep)));
    return true;
}

base::Result<Package> readPackage(Archive& a, const XlsxLimits& limits) {
    Package pkg;
    // The package relationships name the workbook part; the usual place is the fallback.
    std::string workbook = "xl/workbook.xml";
    if (a.has("_rels/.rels")) {
        RelsHandler root(limits.maxParts);
        TB_TRY(a.parse("_rels/.rels", root));
        // The first match in Id order wins, and external targets are passed over.
        for (const auto& [id, rel] : root.rels) {
            if (typeIs(rel.type, "officeDocument") && !rel.external) {
                TB_ASSIGN_OR_RETURN(workbook, resolvePart("", rel.target));
                break;
            }
        }
    }
    // Covers both a named workbook part that is absent and a missing fallback.
    if (!a.has(workbook)) return base::Error(kNotXlsx);

    WorkbookHandler wb(limits.maxParts);
    TB_TRY(a.parse(workbook, wb));
    pkg.date1904 = wb.date1904;

    // Stays empty when the workbook has no relationships part; its sheets are then listed with a
    // problem instead of failing the whole read.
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
            // A bad path here fails the whole workbook, unlike a bad worksheet path, which spoils
            // only that sheet.
            TB_ASSIGN_OR_RETURN(stylesPart, resolvePart(dir, rel.target));
        } else if (typeIs(rel.type, "sharedStrings") && sharedPart.empty()) {
            TB_ASSIGN_OR_RETURN(sharedPart, resolvePart(dir, rel.target));
        }
    }
    if (stylesPart.empty() && a.has(dir + "styles.xml")) stylesPart = dir + "styles.xml";
    if (sharedPart.empty() && a.has(dir + "sharedStrings.xml")) sharedPart = dir + "sharedStrings.xml";

    // sheets and problems must grow together, because XlsxReader::forEachRow uses a sheet's
    // position to find its problem. Each branch below therefore pushes to both or to neither.
    for (const auto& e : wb.sheets) {
        auto it = rels.find(e.relId);
        if (it == rels.end()) {
            pkg.sheets.push_back({e.name, ""});
            pkg.problems.push_back("工作表 " + shown(e.name) + " 的数据位置缺失");
            continue;
        }
        const Relationship& rel = it->second;
        if (!typeIs(rel.type, "worksheet")) continue;  // chart and dialog sheets hold no rows
        if (rel.external) {
            pkg.sheets.push_back({e.name, ""});
            pkg.problems.push_back("工作表 " + shown(e.name) + " 指向外部文件，已拒绝读取");
            continue;
        }
        // A path that cannot be resolved leaves the part name empty and keeps the error text, so
        // the other sheets remain readable.
        auto p = resolvePart(dir, rel.target);
        pkg.sheets.push_back({e.name, p ? *p : std::string()});
        pkg.problems.push_back(p ? std::string() : p.error().text());
    }

    // A styles part that is named but absent is tolerated, leaving xfs and customFormats empty.
    if (!stylesPart.empty() && a.has(stylesPart)) {
        StylesHandler h;
        TB_TRY(a.parse(stylesPart, h));
        pkg.xfs = std::move(h.xfs);
        pkg.customFormats = std::move(h.formats);
    }
    if (!sharedPart.empty() && a.has(sharedPart)) {
        SharedStringsHandler h(limits);
        TB_TRY(a.scan(sharedPart, h));
        pkg.shared = std::move(h.strings);
    }
    return pkg;
}

}  // namespace excelio
