/*
 * Makes the folder with mkdtemp, which overwrites the trailing X characters inside the string.
 */
#include "platform/private_folder.h"

#include <cstdlib>

namespace platform {

std::string makePrivateFolder(const std::string& prefix) {
    std::string tmpl = prefix + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

}  // namespace platform
