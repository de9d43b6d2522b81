// The peripheral events waiting for their time: a binary heap ordered by (time, id), so events
// at the same cycle run in the order scheduled. A cancelled event leaves at once; it is found by
// a walk over the heap, which holds a handful of events (one or two per busy peripheral), so
// nothing keeps an index per event. No event allocates once the heap has grown to its busiest.
#pragma once

#include <stddef.h>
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
        put_with_id(time, id, callback, context);
        return id;
    }

    // An id as push would give it now, for an event that waits outside the queue for a while.
    uint64_t reserve_id() {
        return ++last_id_;
    }

    // Puts an event under an id it already has (reserved, or taken out before).
    void put_with_id(uint64_t time, uint64_t id, SimEventCallback callback, void* context) {
        heap_.emplace_back();
        sift_up(heap_.size() - 1, Entry{time, id, callback, context});
    }

    // Removes an event and says when it was due; false when it is not in the queue.
    bool take(uint64_t id, uint64_t* time) {
        for (size_t at = 0; at < heap_.size(); at++) {
            if (heap_[at].id == id) {
                *time = heap_[at].time;
                remove_at(at);
                return true;
            }
        }
        return false;
    }

    bool cancel(uint64_t id) {
        for (size_t at = 0; at < heap_.size(); at++) {
            if (heap_[at].id == id) {
                remove_at(at);
                return true;
            }
        }
        return false;
    }

    // Takes the first event when it is due at `now`.
    bool pop_due(uint64_t now, Entry* out) {
        if (heap_.empty() || heap_.front().time > now) {
            return false;
        }
        const Entry& first = heap_.front();
        out->time = first.time;
        out->id = first.id;
        out->callback = first.callback;
        out->context = first.context;
        remove_at(0);
        return true;
    }

  private:
    static bool before(const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    }

    // Field by field: the entry is often just built from separate values, and a copy of it as a
    // whole would read them back in one wide load that has to wait for the stores.
    void put(size_t at, const Entry& entry) {
        Entry& slot = heap_[at];
        slot.time = entry.time;
        slot.id = entry.id;
        slot.callback = entry.callback;
        slot.context = entry.context;
    }

    void sift_up(size_t at, const Entry entry) {
        while (at > 0) {
            const size_t parent = (at - 1) / 2;
            if (!before(entry, heap_[parent])) {
                break;
            }
            heap_[at] = heap_[parent];
            at = parent;
        }
        put(at, entry);
    }

    void sift_down(size_t at, const Entry entry) {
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
            heap_[at] = heap_[child];
            at = child;
        }
        put(at, entry);
    }

    void remove_at(size_t at) {
        const Entry last = heap_.back();
        heap_.pop_back();
        if (at == heap_.size()) {
            return;
        }
        if (at > 0 && before(last, heap_[(at - 1) / 2])) {
            sift_up(at, last);
        } else {
            sift_down(at, last);
        }
    }

    std::vector<Entry> heap_;
    uint64_t last_id_ = 0;
};
