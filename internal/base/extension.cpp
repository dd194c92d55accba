/*
 * Compares and completes file name endings, folding ASCII letters only.
 */
#include "base/extension.h"

#include "base/text.h"

namespace base {

std::string lowerExtension(std::string_view path) {
    // Cutting at the last separator first keeps a folder's dot out: "a.b/c" gives "", not ".b/c".
    std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return asciiLower(name.substr(dot));
}

bool hasExtension(std::string_view path, std::string_view ext) {
    return path.size() >= ext.size() && asciiLower(path.substr(path.size() - ext.size())) == asciiLower(ext);
}

std::string withExtension(const std::string& path, std::string_view ext) {
    // "A.XLSX" with ".xlsx" stays as it is; "A.xls" becomes "A.xls.xlsx".
    if (ext.empty() || hasExtension(path, ext)) return path;
    return path + std::string(ext);
}

}  // namespace base
