#include "player/replay/pitch.h"

int32_t noteToPeriod(int32_t, int32_t) { return 0; }
void updateVoice(Channel*, const Sample*, const Song*) {}
