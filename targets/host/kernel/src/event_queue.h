// The peripheral events waiting for their time: a binary heap ordered by (time, id), so events
// at the same cycle run in the order scheduled. A cancelled event stays in the heap, marked,
// until it reaches the top; no event allocates.
#pragma once

#include <algorithm>
#include <deque>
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
        if (state_.empty()) {
            base_ = id;
        }
        state_.push_back(kPending);
        heap_.push_back({time, id, callback, context});
        std::push_heap(heap_.begin(), heap_.end(), later);
        return id;
    }

    bool cancel(uint64_t id) {
        if (id < base_ || id - base_ >= state_.size() || state_[id - base_] != kPending) {
            return false;
        }
        state_[id - base_] = kCancelled;
        drop_cancelled_top();
        return true;
    }

    // Takes the first event when it is due at `now`.
    bool pop_due(uint64_t now, Entry* out) {
        if (heap_.empty() || heap_.front().time > now) {
            return false;
        }
        *out = heap_.front();
        pop_top();
        drop_cancelled_top();
        return true;
    }

  private:
    static constexpr uint8_t kPending = 1;
    static constexpr uint8_t kCancelled = 2;
    static constexpr uint8_t kGone = 0;

    static bool later(const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time > b.time : a.id > b.id;
    }

    void pop_top() {
        const uint64_t id = heap_.front().id;
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.pop_back();
        state_[id - base_] = kGone;
        // Ids below every pending one are forgotten.
        while (!state_.empty() && state_.front() == kGone) {
            state_.pop_front();
            base_++;
        }
    }

    void drop_cancelled_top() {
        while (!heap_.empty() && state_[heap_.front().id - base_] == kCancelled) {
            pop_top();
        }
    }

    std::vector<Entry> heap_;
    std::deque<uint8_t> state_; // by id - base_: pending, cancelled (still in the heap) or gone
    uint64_t base_ = 1;
    uint64_t last_id_ = 0;
};
