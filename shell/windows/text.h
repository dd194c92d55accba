// UTF-8 text to and from the UTF-16 of Windows' wide calls. The program's texts are UTF-8
// everywhere; only the calls into Windows take wide strings.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Invalid UTF-8 becomes U+FFFD, as Windows converts it.
std::wstring wideFromUtf8(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

}  // namespace shell
