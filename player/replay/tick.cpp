#include "player/replay/tick.h"

void processTick(Song*) {}
