// The helper program of the process tests: "echo TEXT" writes binary bytes, TEXT and its
// length to its standard output and ends; "wait" says it started, then waits far past any limit.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) {
    platform::useBinaryStdout();
    const std::vector<std::string> args = platform::utf8Arguments(argc, argv);
    if (args.size() == 3 && args[1] == "echo") {
        const std::string& text = args[2];
        const std::string out = "answer\r\n\x1a\n" + text + "|" + std::to_string(text.size());
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (args.size() == 2 && args[1] == "wait") {
        std::fputs("started", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::hours(1));
        return 0;
    }
    return 2;
}
