// Results of costly reads kept between calls while the database is unchanged. A stamp names
// the database's content: it moves when this connection writes (its change count) or another
// one commits (data_version). REQUIRES: the connection lock is held.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "core/store/db.h"

namespace core {

class ReadCache {
public:
    // The value kept under key for this stamp; null when there is none or it is stale.
    template <class T>
    std::shared_ptr<const T> find(const std::string& key, const ContentStamp& stamp) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key != key) continue;
            if (!(it->stamp == stamp)) {
                entries_.erase(it);
                return nullptr;
            }
            entries_.splice(entries_.begin(), entries_, it);
            return std::static_pointer_cast<const T>(it->value);
        }
        return nullptr;
    }

    // Keeps value under key, dropping the least recently used entry beyond the limit.
    template <class T>
    void keep(std::string key, const ContentStamp& stamp, std::shared_ptr<const T> value) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->key == key) {
                entries_.erase(it);
                break;
            }
        entries_.push_front({std::move(key), stamp, std::move(value)});
        while (entries_.size() > kLimit) entries_.pop_back();
    }

    void clear() { entries_.clear(); }

private:
    struct Entry {
        std::string key;
        ContentStamp stamp;
        std::shared_ptr<const void> value;
    };
    static constexpr std::size_t kLimit = 4;
    std::list<Entry> entries_;
};

}  // namespace core
