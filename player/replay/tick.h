// Every tick of a row after the first.
#pragma once

#include "player/loader/song.h"

void processTick(Song* song);
