// Seeking to any frame of the song, exactly: the song is started afresh and
// run on to there without a frame being written, block by block as the
// output paths mix it, so that what follows equals a render from the start.
#pragma once

#include <cstdint>

#include "player/context.h"

namespace tundra {

// Starts the context's song afresh (its controls kept) and runs it on,
// without mixing, by `frames` frames: a whole number of blocks, so the
// output goes on exactly as it would after those blocks were mixed.
void runToBlock(Player& player, int64_t frames);

// A render goes on with song frame `frame` (>= 0) of a render from the
// start, reporting the position such a render reports there.
void seekRenderToFrame(Player& player, int64_t frame);

} // namespace tundra
