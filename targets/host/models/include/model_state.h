// Where the simulated board keeps what survives a reset: one folder of state files, chosen by the
// simulator program. Without a folder every model keeps its state in memory for this run only.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Chooses the state folder (created if missing; its parent must exist); null goes back to memory.
// False, with a message on stderr, when the path is unusable. Models attached before keep theirs.
bool model_state_set_dir(const char* dir);

// The state folder, or null.
const char* model_state_get_dir(void);

// `size` bytes backed by the state file `name`, created filled with `fill` when missing. Writes
// reach the file at once, so they survive any way the process ends. A file of another size is
// refused: stderr names it and the process exits with status 1 (nothing is overwritten).
// Without a state folder: memory of this process filled with `fill`.
uint8_t* model_state_map(const char* name, size_t size, uint8_t fill);

// Releases what model_state_map returned.
void model_state_unmap(uint8_t* memory, size_t size);

#ifdef __cplusplus
}
#endif
