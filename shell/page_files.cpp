/*
 * Finds built-in files for request paths: the path is cut down to a bare name, then compared
 * exactly, letter case included, with each table entry in turn.
 */
#include "shell/page_files.h"

namespace shell {

extern const PageFile kPageFiles[];
extern const std::size_t kPageFilesCount;
extern const PageFile kBridgeFiles[];
extern const std::size_t kBridgeFilesCount;

PageFiles embeddedPage() { return {kPageFiles, kPageFilesCount}; }

const PageFile* findPageFile(PageFiles files, std::string_view path) {
    // Cut before the slashes go, "/?token=x" ends up empty and so means index.html.
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    for (const auto& f : files)
        if (path == f.name) return &f;
    return nullptr;
}

std::string_view bridgeTemplate() { return kBridgeFiles[0].text(); }

}  // namespace shell
