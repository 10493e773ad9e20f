// The song's clock: one call per tick.
#pragma once

struct TundraPlayer;

namespace tundra {

// The song's tick handler: runs row processing on a row's first tick and
// the per-tick effects on the others, and moves the player's state from row
// to row. At every row start it also tells the player's song-end record
// which row plays.
void sequencerTick(TundraPlayer* player);

} // namespace tundra
