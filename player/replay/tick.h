// Every tick of a row after the first.
#pragma once

#include "player/loader/song.h"

struct TundraPlayer;

namespace tundra {

void processTick(TundraPlayer& player);

} // namespace tundra
