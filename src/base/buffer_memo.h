#pragma once

#include "base/sample_buffer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvane {

// Values computed from immutable sample buffers (an index over a signal, the
// difference of two signals), each made once and kept while its buffers
// live: a worker computes it for a view that will draw those buffers, and
// the view finds it ready. Keyed by the buffers themselves (their objects
// and owners), so a buffer freed and another made at the same address is
// another key. Safe to use from several threads at once; two threads that
// ask for a missing value at once may both compute it, and either result is
// kept (they are equal).
template <class Value, std::size_t Keys>
class BufferMemo {
public:
    using Key = std::array<SampleBuffer, Keys>;

    // The kept value of `key`, or null.
    [[nodiscard]] std::shared_ptr<const Value> find(const Key& key) const
    {
        const std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (matches(e, key))
                return e.value;
        return nullptr;
    }

    // The kept value of `key`, computed by `compute()` (outside the lock)
    // and kept when there is none.
    template <class Compute>
    std::shared_ptr<const Value> get(const Key& key, Compute&& compute)
    {
        if (auto kept = find(key))
            return kept;
        auto made = std::make_shared<const Value>(compute());
        const std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) {
            return std::any_of(e.buffers.begin(), e.buffers.end(), [](const auto& b) { return b.expired(); });
        });
        for (const Entry& e : entries_)
            if (matches(e, key))
                return e.value;
        Entry entry;
        for (std::size_t i = 0; i < Keys; ++i) {
            entry.buffers[i] = key[i];
            entry.objects[i] = key[i].get();
        }
        entry.value = made;
        entries_.push_back(std::move(entry));
        return made;
    }

private:
    struct Entry {
        std::array<std::weak_ptr<const Samples>, Keys> buffers;
        std::array<const Samples*, Keys> objects{};
        std::shared_ptr<const Value> value;
    };

    static bool matches(const Entry& e, const Key& key)
    {
        for (std::size_t i = 0; i < Keys; ++i) {
            // Same object and same owner: an expired entry whose address was
            // reused fails the owner test.
            if (e.objects[i] != key[i].get() || e.buffers[i].owner_before(key[i]) || key[i].owner_before(e.buffers[i])
                || e.buffers[i].expired())
                return false;
        }
        return true;
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace sorvane
