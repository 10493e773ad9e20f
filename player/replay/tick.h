// Every tick of a row after the first.
#pragma once

#include "player/replay/replayer.h"

namespace tundra {

// A tick of the current row after its first, channel by channel.
void processTick(Replayer& replayer);

} // namespace tundra
