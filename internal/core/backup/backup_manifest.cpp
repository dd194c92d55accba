/*
 * Turns a Manifest into JSON text and back, and decides which entry names an archive may hold and
 * how they appear in messages. Parsing checks only the presence, kinds and uniqueness of fields;
 * it does not pass the paths through safeEntryName, which is a separate test. Refusals are
 * returned as errors built by invalidBackup, and no state is kept between calls.
 */
#include "core/backup/backup_manifest.h"

#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "core/store/json.h"

namespace core {

const char* const kProgramVersion = TB_VERSION;

namespace {

// The manifest is under two hundred bytes and seven values per entry (100 000 pictures take
// about 18 MB), nested three deep.
constexpr JsonLimits kManifestJsonLimits{8, 4000000};

}  // namespace

base::Error invalidBackup(const std::string& reason) { return base::Error("备份文件无效：" + reason); }

bool safeEntryName(const std::string& name) {
    // These two names have a single part, so the three-part rule below would refuse them.
    if (name == kDbEntry || name == kManifestEntry) return true;
    if (name.empty() || name.size() > 4096 || !base::utf8::valid(name)) return false;
    // A std::string can carry a NUL in its middle, where a C function would see the name end
    // early.
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    std::size_t i = 0;
    // Empty parts are kept: "a//b" gives "a", "", "b", and a trailing slash gives an empty last
    // part, so the loop below refuses both.
    while (true) {
        std::size_t j = name.find('/', i);
        parts.push_back(name.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // Three parts is the least: the folder, one level below it, and the file. A leading slash
    // fails here too, as its first part is empty.
    if (parts.size() < 3 || (parts[0] != kImagesFolder && parts[0] != kAttachmentsFolder)) return false;
    for (const auto& p : parts)
        if (p.empty() || p == "." || p == "..") return false;
    return true;
}

std::string shownEntryName(const std::string& name) {
    std::string s = base::utf8::valid(name) ? name : base::utf8::repair(name);
    // The cut moves back to a character boundary, so no character is split; the ellipsis adds
    // three bytes to the 120.
    if (s.size() > 120) s = s.substr(0, base::utf8::boundaryAtOrBefore(s, 120)) + "…";
    return s;
}

std::string manifestText(const Manifest& m) {
    Json j = Json::object();
    j["format"] = m.format;
    j["version"] = m.version;
    j["createdAt"] = m.createdAt;
    j["imageRoot"] = m.imageRoot;
    j["attachmentRoot"] = m.attachmentRoot;
    j["counts"] = Json::object();
    for (const auto& [t, n] : m.counts) j["counts"][t] = n;
    j["files"] = Json::array();
    for (const auto& f : m.files) j["files"].push_back({{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
    return j.dump(2);
}

base::Result<Manifest> parseManifest(const std::string& text) {
    const base::Error bad = invalidBackup("清单 manifest.json 格式不正确");
    // Read with map objects: no order is kept, and a key is found among many in log time.
    const auto j = parseJson<nlohmann::json>(text, kManifestJsonLimits);
    if (j.is_discarded() || !j.is_object()) return bad;
    Manifest m;
    auto fmt = j.find("format");
    if (fmt == j.end() || !fmt->is_number_integer()) return bad;
    // Tested before the other fields, so a newer layout that lacks or changes them is still
    // refused with its number.
    if (fmt->get<std::int64_t>() > kBackupFormat)
        return invalidBackup(base::format("备份格式版本 %lld 高于本程序支持的版本 %d", static_cast<long long>(fmt->get<std::int64_t>()),
                                          kBackupFormat));
    if (fmt->get<std::int64_t>() < 1) return bad;
    // The value now lies between 1 and kBackupFormat, so it fits an int.
    m.format = static_cast<int>(fmt->get<std::int64_t>());
    auto text_of = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text_of("version", m.version) || !text_of("createdAt", m.createdAt) ||
        !text_of("imageRoot", m.imageRoot) || !text_of("attachmentRoot", m.attachmentRoot))
        return bad;
    auto counts = j.find("counts");
    auto files = j.find("files");
    if (counts == j.end() || !counts->is_object() || files == j.end() || !files->is_array()) return bad;
    for (auto it = counts->begin(); it != counts->end(); ++it) {
        // A count above the signed 64-bit range turns negative in get and is refused as well.
        if (!it.value().is_number_integer() || it.value().get<std::int64_t>() < 0) return bad;
        m.counts[it.key()] = it.value().get<std::int64_t>();
    }
    std::set<std::string> seen;
    for (const auto& f : *files) {
        if (!f.is_object()) return bad;
        auto p = f.find("path"), s = f.find("size"), h = f.find("sha256");
        // The parser marks non-negative whole numbers as unsigned, so a size of -1 or 1.5 is
        // refused.
        if (p == f.end() || !p->is_string() || s == f.end() || !s->is_number_unsigned() || h == f.end() ||
            !h->is_string())
            return bad;
        ManifestFile mf{p->get<std::string>(), s->get<std::uint64_t>(), h->get<std::string>()};
        // Paths are compared byte for byte; a repeat refuses the whole manifest.
        if (!seen.insert(mf.path).second) return bad;
        m.files.push_back(std::move(mf));
    }
    return m;
}

}  // namespace core
