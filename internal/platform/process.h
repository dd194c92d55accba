// A helper program run with its standard output in a pipe and a time limit: the `.xls` reader's
// helper. Its standard input and error are the null device and nothing else the program holds
// open reaches it. It is stopped (on Windows with everything it started, through a job object)
// when its time is up or the object ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class HelperProcess {
public:
    // Starts `exe` with `args` (UTF-8); nullptr with the errno in `error` when it cannot start.
    static std::unique_ptr<HelperProcess> start(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                                std::chrono::milliseconds limit, int& error);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Up to n bytes of its output as they come; 0 at the end of the output, on a read error or
    // once its time is up.
    std::size_t read(void* to, std::size_t n);

private:
    struct Impl;
    explicit HelperProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The helper's own side: its standard output as bytes, untranslated (Windows' C runtime would
// write every \n as \r\n).
void useBinaryStdout();
// The helper's own arguments (argv[0] included) as UTF-8, whatever the system's code page: on
// Windows they are read from the wide command line.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Whether `path` is a program this user may start.
bool isExecutable(const std::filesystem::path& path);

}  // namespace platform
