#include "player/loader/song.h"

Sample emptySample;
Instrument emptyInstrument;

void songSetTempo(Song*, int32_t) {}
void songRelease(Song*) {}
