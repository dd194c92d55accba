/*
 * Checks typed file names and works out a save's extension and question; saveFileName runs
 * checkFileName both before and after the extension goes on.
 */
#include "shell/file_names.h"

#include "base/extension.h"
#include "base/text.h"

namespace shell {

base::Status checkFileName(const std::string& name) {
    if (base::trim(name).empty()) return base::Error("请填写文件名");
    if (name.size() > 255) return base::Error("文件名过长");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return base::Error("文件名不能包含路径分隔符");
    if (name.find("..") != std::string::npos) return base::Error("文件名不能包含“..”");
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return base::Error("文件名不能包含控制字符");
    return {};
}

base::Result<std::string> saveFileName(const std::string& name, const std::string& ext) {
    TB_TRY(checkFileName(name));
    if (name.front() == '.') return base::Error("文件名不能以“.”开头");
    TB_TRY(base::checkShownText(name, "文件名"));
    std::string file = base::withExtension(name, ext);
    // The extension can push a name past the limit: 254 bytes plus ".xlsx" make 259.
    TB_TRY(checkFileName(file));
    return file;
}

std::string filterExtension(const std::vector<app::FileFilter>& filters) {
    if (filters.empty()) return {};
    const std::string& p = filters.front().pattern;
    std::string first = p.substr(0, p.find(';'));
    // The last dot counts: "*.tar.gz;*.zip" gives ".gz", and "*.*" gives nothing as a wildcard
    // follows its dot.
    auto dot = first.rfind('.');
    if (dot == std::string::npos || first.find_first_of("*?[", dot) != std::string::npos) return {};
    return first.substr(dot);
}

std::string replaceQuestion(const std::string& name) { return "“" + name + "”已存在，要替换它吗？"; }

}  // namespace shell
