/*
 * A registry that maps names to data pointers, so that threads can find each other's services
 * without caring about start order. Init must run first. Opening a name that does not exist yet
 * makes a placeholder entry and waits on its event flag; create fills in the same entry and sets
 * the flag, which releases the waiting openers. One mutex guards the hash map and the counters,
 * and it is never held during the wait. Close lowers the holder count and leaves the entry in
 * place.
 */
#include <core/record.h>

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/event_flag.h>
#include <core/kernel.h>
#include <core/mutex.h>
#include <core/thread.h>

#define VELA_RECORD_COUNT_MAX 0xFFFFU
#define VELA_RECORD_BUCKETS_INITIAL 16U

// In a placeholder, owner and data are null while flags already exists, so openers have something
// to wait on.
typedef struct {
    VelaThreadId owner;
    VelaEventFlag* flags;
    void* data;
    uint16_t holders_count;
    uint16_t pending_count;
    uint16_t waiting_count;
} VelaRecordData;

// One map entry; the key is the registry's own copy of the name.
typedef struct VelaRecordNode {
    struct VelaRecordNode* next;
    char* name;
    VelaRecordData data;
} VelaRecordNode;

typedef struct {
    VelaRecordNode** buckets;
    size_t bucket_count;
    size_t count;
} VelaRecordMap;

typedef struct {
    VelaMutex* mutex;
    VelaRecordMap records;
} VelaRecord;

static VelaRecord* vela_record = NULL;

// FNV-1a over the text.
static uint32_t vela_record_hash(const char* name) {
    uint32_t hash = 2166136261U;
    for (const char* c = name; *c; c++) {
        // Unsigned arithmetic wraps modulo 2^32, as the hash needs. The name "a" gives 0xE40C292C,
        // which falls in bucket 12 of 16.
        hash = (hash ^ (uint8_t)*c) * 16777619U;
    }
    return hash;
}

// Doubles the table by relinking the existing nodes without moving them. Openers keep a pointer to
// the entry's data while the lock is free, so node addresses must stay the same.
static void vela_record_map_grow(VelaRecordMap* map) {
    const size_t bucket_count = map->bucket_count * 2U;
    VelaRecordNode** buckets = (VelaRecordNode**)calloc(bucket_count, sizeof(VelaRecordNode*));
    for (size_t i = 0; i < map->bucket_count; i++) {
        VelaRecordNode* node = map->buckets[i];
        while (node) {
            // Saved first, because the node's next pointer is overwritten when it joins its new
            // chain.
            VelaRecordNode* next = node->next;
            const size_t index = vela_record_hash(node->name) % bucket_count;
            node->next = buckets[index];
            buckets[index] = node;
            node = next;
        }
    }
    free(map->buckets);
    map->buckets = buckets;
    map->bucket_count = bucket_count;
}

static VelaRecordData* vela_record_map_find(VelaRecordMap* map, const char* name) {
    VelaRecordNode* node = map->buckets[vela_record_hash(name) % map->bucket_count];
    for (; node; node = node->next) {
        if (strcmp(node->name, name) == 0) {
            return &node->data;
        }
    }
    return NULL;
}

// Entries made by an open are empty placeholders until the record is created.
static VelaRecordData* vela_record_map_get_or_make(VelaRecordMap* map, const char* name) {
    VelaRecordData* data = vela_record_map_find(map, name);
    if (data) {
        return data;
    }
    // Grows at an average of one entry per bucket: the 17th name finds 16 entries in 16 buckets
    // and doubles them to 32. The index below is computed afterwards because it depends on the new
    // size.
    if (map->count >= map->bucket_count) {
        vela_record_map_grow(map);
    }
    VelaRecordNode* node = (VelaRecordNode*)calloc(1, sizeof(VelaRecordNode));
    node->name = strdup(name);
    node->data.flags = vela_event_flag_alloc();
    const size_t index = vela_record_hash(name) % map->bucket_count;
    node->next = map->buckets[index];
    map->buckets[index] = node;
    map->count++;
    return &node->data;
}

static void vela_record_lock(void) {
    vela_check(vela_mutex_acquire(vela_record->mutex, VelaWaitForever) == VelaStatusOk);
}

static void vela_record_unlock(void) {
    vela_check(vela_mutex_release(vela_record->mutex) == VelaStatusOk);
}

void vela_record_init(void) {
    VelaRecord* record = (VelaRecord*)calloc(1, sizeof(VelaRecord));
    record->mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    record->records.bucket_count = VELA_RECORD_BUCKETS_INITIAL;
    record->records.buckets =
        (VelaRecordNode**)calloc(VELA_RECORD_BUCKETS_INITIAL, sizeof(VelaRecordNode*));
    // Published last, when the mutex and the buckets are ready for use.
    vela_record = record;
}

void vela_record_create(const char* name, void* data) {
    vela_check(vela_record);
    vela_check(name);
    vela_check(data);
    vela_record_lock();
    VelaRecordData* record = vela_record_map_get_or_make(&vela_record->records, name);
    // Creating a name a second time fails here; a placeholder left by an early opener passes.
    vela_check(record->owner == NULL);
    vela_check(record->data == NULL);
    vela_check(record->pending_count == 0U);
    record->owner = vela_thread_get_current_id();
    record->data = data;
    // Set under the lock: an opener that sees Ready also sees the data.
    vela_event_flag_set(record->flags, VelaRecordFlagReady);
    vela_record_unlock();
}

void* vela_record_open(const char* name) {
    return vela_record_open_ex(name, VelaWaitForever);
}

static uint32_t vela_record_remaining(uint32_t start, uint32_t timeout) {
    if (timeout == VelaWaitForever) {
        return VelaWaitForever;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks, so a timeout of 100 leaves 68.
    const uint32_t elapsed = vela_get_tick() - start;
    return elapsed < timeout ? timeout - elapsed : 0U;
}

void* vela_record_open_ex(const char* name, uint32_t timeout) {
    vela_check(vela_record);
    vela_check(name);
    // Taken before the first lock, so time spent waiting for the mutex counts against the timeout
    // too.
    const uint32_t start = vela_get_tick();

    vela_record_lock();
    VelaRecordData* record = vela_record_map_get_or_make(&vela_record->records, name);
    vela_check(record->waiting_count < VELA_RECORD_COUNT_MAX);
    record->waiting_count++;
    // The lock must be free during the wait, since create needs it to set the flag. The record
    // pointer stays usable because entries are not removed.
    vela_record_unlock();

    void* data = NULL;
    for (;;) {
        const uint32_t remaining = vela_record_remaining(start, timeout);
        // NoClear leaves Ready set, so one opener does not use up the signal for the others.
        const uint32_t flags =
            vela_event_flag_wait(record->flags, VelaRecordFlagReady, VelaFlagNoClear, remaining);
        if (flags & VelaFlagError) {
            // Only running out of time is expected, and never when waiting forever.
            vela_check(timeout != VelaWaitForever);
            // The expected error depends on the wait: Timeout if ticks were left, Resource if this
            // was a poll with 0.
            vela_check(flags == (remaining ? VelaFlagErrorTimeout : VelaFlagErrorResource));
            break;
        }
        if (!(flags & VelaRecordFlagReady)) {
            break;
        }
        vela_record_lock();
        data = record->data;
        if (data) {
            vela_check(record->holders_count < VELA_RECORD_COUNT_MAX);
            // Counted under the same lock as the read of data, so a returned pointer always has
            // its holder recorded.
            record->holders_count++;
            vela_record_unlock();
            break;
        }
        vela_record_unlock();
    }

    // Success and timeout both arrive here without the lock, to undo the waiting count taken at
    // the start.
    vela_record_lock();
    if (record->waiting_count == 0U) {
        vela_crash("Waiting count mismatch");
    }
    record->waiting_count--;
    vela_record_unlock();
    return data;
}

void vela_record_close(const char* name) {
    vela_check(vela_record);
    vela_check(name);
    vela_record_lock();
    // Uses find rather than get_or_make, so closing an unknown name fails the check instead of
    // adding a placeholder.
    VelaRecordData* record = vela_record_map_find(&vela_record->records, name);
    vela_check(record);
    if (record->holders_count == 0U) {
        vela_crash("Closed more times than opened");
    }
    record->holders_count--;
    vela_record_unlock();
}
