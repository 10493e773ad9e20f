#include "platform/audio.h"

namespace {
bool noOpen(int32_t) { return false; }
bool noPlay(const int16_t*, uint32_t) { return false; }
uint64_t noPosition() { return 0; }
void noReset() {}
void noClose() {}
const SoundDevice sdlDevice{noOpen, noPlay, noPosition, noReset, noClose};
const SoundDevice* installed = nullptr;
} // namespace

const SoundDevice& soundDevice() { return installed ? *installed : sdlDevice; }
void setSoundDevice(const SoundDevice* device) { installed = device; }
