// The files built into the executable: the page (frontend/dist) and the bridge script.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace shell {

struct PageFile {
    const char* name;       // path below the page root, e.g. "assets/index.js"
    const char* mediaType;  // e.g. "text/javascript; charset=utf-8"
    const unsigned char* data;
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

using PageFiles = std::span<const PageFile>;

// The built front end.
PageFiles embeddedPage();

// The file a request path names: "/" and "" are index.html, a leading slash is ignored, a
// query or fragment is not part of it. Null when there is no such file.
const PageFile* findPageFile(PageFiles files, std::string_view path);

// The bridge script template (shell/bridge.js); see bridge.h for how it is completed.
std::string_view bridgeTemplate();

}  // namespace shell
