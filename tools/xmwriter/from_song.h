// A loaded song as the XM writer's module: so that a song the player reads
// from another format (a MOD) can be written as an XM file that plays
// exactly as the song does, bit for bit.
#pragma once

#include "player/loader/song.h"
#include "tools/xmwriter/xmwriter.h"

namespace xm {

// Everything of `song` that playing it reads: header, orders, patterns,
// instruments with their envelopes and samples (8-bit data as 8 bits).
Module moduleFromSong(const Song& song);

} // namespace xm
