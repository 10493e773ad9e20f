#include "player/playback.h"

void playbackReset(Song*) {}
void playbackMix(Song*, float*, int32_t) {}
