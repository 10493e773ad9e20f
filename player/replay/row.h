// The first tick of a pattern row.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"

void processRow(Song* song);

// First-tick action of a non-zero volume-column byte.
void volumeColumn(Channel* channel, uint8_t volumeByte);
