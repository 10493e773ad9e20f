#include "player/replay/sequencer.h"

void sequencerTick(Song*) {}
