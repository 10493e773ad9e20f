// The song's clock: one call per tick.
#pragma once

#include "player/loader/song.h"

void sequencerTick(Song* song);
