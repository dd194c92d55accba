#include "core/store/background.h"

#include <sys/resource.h>
#include <unistd.h>

namespace core {

// Below the calls' threads, so the work a call left behind does not slow the next call much;
// threads it starts inherit the priority.
constexpr int kBackgroundNice = 10;

Background::~Background() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Background::post(std::function<void()> job) {
    std::lock_guard<std::mutex> l(m_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_one();
}

void Background::drain() {
    std::unique_lock<std::mutex> l(m_);
    idle_.wait(l, [&] { return jobs_.empty() && !running_; });
}

void Background::loop() {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        wake_.wait(l, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopped with nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        l.unlock();
        job();
        job = nullptr;  // what it holds goes before it counts as done
        l.lock();
        running_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

}  // namespace core
