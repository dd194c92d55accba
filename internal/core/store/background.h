// Work a call hands on, to be finished after it has answered: run in the order handed on, on
// one thread of its own started with the first job. Owned by the store, which waits for it
// before it closes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace core {

class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // Finishes what was handed on, then ends the thread.
    ~Background();

    void post(std::function<void()> job);
    // Returns once every job handed on before (or while) waiting has run.
    void drain();

private:
    void loop();

    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace core
