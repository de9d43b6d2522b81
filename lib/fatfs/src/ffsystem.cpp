// Heap hooks for the long name buffers. In the firmware build these calls reach the system heap.
#include "ff_internal.h"

#include <stdlib.h>

void* ff_memalloc(UINT msize) {
    return malloc(msize);
}

void ff_memfree(void* mblock) {
    free(mblock);
}
