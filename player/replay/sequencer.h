// The song's clock: one call per tick.
#pragma once

#include "player/replay/replayer.h"

namespace tundra {

// One tick of the song: row processing on a row's first tick and the
// per-tick effects on the others, then the clock moves on from row to row.
// At every row start it also tells the song-end record which row plays. The
// render path calls it wherever the frames of the tick before run out.
void sequencerTick(Replayer& replayer);

} // namespace tundra
