// A queue from one producing thread to one consuming thread, bounded both in items and in
// their total cost (the bytes they hold), so that a producer far ahead of its consumer
// cannot fill memory. Items the consumer is done with come back for reuse, keeping their
// allocations.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace base {

template <class T>
class BoundedQueue {
public:
    BoundedQueue(std::size_t maxItems, std::size_t maxCost) : maxItems_(maxItems), maxCost_(maxCost) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Producer: waits for room, then queues the item, which counts `cost` until taken. An item
    // alone in the queue may cost more than the bound. False (the item dropped) once stopped.
    bool put(T&& item, std::size_t cost) {
        std::unique_lock<std::mutex> l(m_);
        canPut_.wait(l, [&] {
            return stopped_ || (full_.size() < maxItems_ && (full_.empty() || cost_ + cost <= maxCost_));
        });
        if (stopped_) return false;
        full_.push_back({std::move(item), cost});
        cost_ += cost;
        canTake_.notify_one();
        return true;
    }
    // Producer: an item given back, to fill anew; a new one when none is.
    T reuse() {
        std::lock_guard<std::mutex> l(m_);
        if (free_.empty()) return T();
        T item = std::move(free_.back());
        free_.pop_back();
        return item;
    }
    // Producer: whether the consumer has stopped.
    bool stopped() {
        std::lock_guard<std::mutex> l(m_);
        return stopped_;
    }
    // Producer: nothing more comes.
    void finish() {
        std::lock_guard<std::mutex> l(m_);
        finished_ = true;
        canTake_.notify_one();
    }

    // Consumer: waits for the next item; false when the producer has finished and none is left.
    bool take(T& out) {
        std::unique_lock<std::mutex> l(m_);
        canTake_.wait(l, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        out = std::move(full_.front().item);
        cost_ -= full_.front().cost;
        full_.pop_front();
        canPut_.notify_one();
        return true;
    }
    // Consumer: an item it is done with, for reuse.
    void giveBack(T&& item) {
        std::lock_guard<std::mutex> l(m_);
        free_.push_back(std::move(item));
    }
    // Consumer: it wants no more; a waiting producer wakes.
    void stop() {
        std::lock_guard<std::mutex> l(m_);
        stopped_ = true;
        canPut_.notify_all();
    }

private:
    struct Entry {
        T item;
        std::size_t cost;
    };
    const std::size_t maxItems_, maxCost_;
    std::mutex m_;
    std::condition_variable canPut_, canTake_;
    std::deque<Entry> full_;
    std::vector<T> free_;
    std::size_t cost_ = 0;
    bool finished_ = false, stopped_ = false;
};

}  // namespace base
