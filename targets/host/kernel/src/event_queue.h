// The peripheral events waiting for their time: a binary heap ordered by (time, id), so events
// at the same cycle run in the order scheduled. Every pending event knows its place in the heap,
// so a cancelled one leaves at once (models cancel and reschedule timeouts on every byte). No
// event allocates once the heap and the index have grown to the busiest moment.
#pragma once

#include <cstddef>
#include <stdint.h>
#include <vector>

#include "sim_cpu.h"

class SimEventQueue {
  public:
    struct Entry {
        uint64_t time;
        uint64_t id;
        SimEventCallback callback;
        void* context;
    };

    bool empty() const {
        return heap_.empty();
    }

    // Time of the first event; only valid when not empty.
    uint64_t next_time() const {
        return heap_.front().time;
    }

    uint64_t push(uint64_t time, SimEventCallback callback, void* context) {
        const uint64_t id = ++last_id_;
        if (place_.empty()) {
            base_ = id;
            first_ = 0;
        }
        place_.push_back(heap_.size());
        heap_.emplace_back();
        sift_up(heap_.size() - 1, Entry{time, id, callback, context});
        return id;
    }

    bool cancel(uint64_t id) {
        if (id < base_ + first_ || id - base_ >= place_.size() || place_[id - base_] == kGone) {
            return false;
        }
        remove_at(place_[id - base_]);
        return true;
    }

    // Takes the first event when it is due at `now`.
    bool pop_due(uint64_t now, Entry* out) {
        if (heap_.empty() || heap_.front().time > now) {
            return false;
        }
        *out = heap_.front();
        remove_at(0);
        return true;
    }

  private:
    static constexpr size_t kGone = SIZE_MAX;

    static bool before(const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    }

    void put(size_t at, const Entry& entry) {
        heap_[at] = entry;
        place_[entry.id - base_] = at;
    }

    void sift_up(size_t at, const Entry entry) {
        while (at > 0) {
            const size_t parent = (at - 1) / 2;
            if (!before(entry, heap_[parent])) {
                break;
            }
            put(at, heap_[parent]);
            at = parent;
        }
        put(at, entry);
    }

    void sift_down(size_t at) {
        const Entry entry = heap_[at];
        const size_t count = heap_.size();
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= count) {
                break;
            }
            if (child + 1 < count && before(heap_[child + 1], heap_[child])) {
                child++;
            }
            if (!before(heap_[child], entry)) {
                break;
            }
            put(at, heap_[child]);
            at = child;
        }
        put(at, entry);
    }

    void remove_at(size_t at) {
        const uint64_t id = heap_[at].id;
        const Entry last = heap_.back();
        heap_.pop_back();
        if (at < heap_.size()) {
            put(at, last);
            if (at > 0 && before(last, heap_[(at - 1) / 2])) {
                sift_up(at, last);
            } else {
                sift_down(at);
            }
        }
        place_[id - base_] = kGone;
        // Ids below every pending one are forgotten, a block at a time.
        while (first_ < place_.size() && place_[first_] == kGone) {
            first_++;
        }
        if (first_ == place_.size()) {
            base_ += first_;
            place_.clear();
            first_ = 0;
        } else if (first_ >= 4096 && first_ * 2 >= place_.size()) {
            place_.erase(place_.begin(), place_.begin() + (ptrdiff_t)first_);
            base_ += first_;
            first_ = 0;
        }
    }

    std::vector<Entry> heap_;
    std::vector<size_t> place_; // by id - base_: index in the heap, or kGone
    size_t first_ = 0;          // place_ below this is all kGone
    uint64_t base_ = 1;
    uint64_t last_id_ = 0;
};
