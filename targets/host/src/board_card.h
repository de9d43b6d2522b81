// The card in the state folder: a factory-fresh one when the folder has none.
#pragma once

#include <string>

// Inserts DIR/card.img. When it is missing, a 1 GiB eMMC is first partitioned and formatted by
// the device's own storage stack in a boot of its own, as the factory's make-partitions does.
// False when that fails (the reason is on stderr).
bool sim_board_card_insert(const std::string& state_dir);
