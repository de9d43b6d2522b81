// Intrusive circular lists for the scheduler and the wait lists of kernel objects.
#include "sim_internal.h"

// Keeps nodes in a ring closed by the `end` sentinel, so linking and unlinking need no special
// case for an empty list. `index` is the cursor of the round-robin walk; inserting at the end,
// removing and walking all depend on where it stands.
void sim_list_init(SimList* list, bool ordered) {
    list->end.prev = &list->end;
    list->end.next = &list->end;
    list->end.list = list;
    list->end.key = UINT64_MAX;
    list->end.owner = nullptr;
    list->index = &list->end;
    list->count = 0;
    list->ordered = ordered;
}

static void link_before(SimList* list, SimNode* at, SimNode* node) {
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
    node->list = list;
    list->count++;
}

// The new node becomes the last one the round-robin walk reaches.
void sim_list_insert_end(SimList* list, SimNode* node) {
    link_before(list, list->index, node);
}

void sim_list_insert_sorted(SimList* list, SimNode* node, uint64_t key) {
    node->key = key;
    SimNode* at = list->end.next;
    // `<=` puts a node behind those with the same key, so equals keep arrival order: 7 into 5, 7,
    // 9 lands just before 9.
    while (at != &list->end && at->key <= key) {
        at = at->next;
    }
    link_before(list, at, node);
}

void sim_list_remove(SimNode* node) {
    SimList* list = node->list;
    if (list == nullptr) {
        return;
    }
    if (list->index == node) {
        // Stepping back makes the next walk step land on the node after the removed one.
        list->index = node->prev;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->list = nullptr;
    node->prev = node->next = nullptr;
    list->count--;
}

SimNode* sim_list_first(SimList* list) {
    return list->count == 0 ? nullptr : list->end.next;
}

void* sim_list_next_owner(SimList* list) {
    list->index = list->index->next;
    if (list->index == &list->end) {
        list->index = list->index->next;
    }
    return list->index->owner;
}
