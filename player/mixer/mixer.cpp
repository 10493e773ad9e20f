#include "player/mixer/mixer.h"

Voice voiceTable[voiceCount];
int32_t rampLength;
float rampLengthInv;

void mixVoices(float*, int32_t) {}
