// The sound device of a build that has no audio library: no output ever
// opens, so live playback reports failure and offline rendering is the way.
#include "platform/audio.h"

namespace tundra {

namespace {

SoundOutput* noOpen(int32_t) {
    return nullptr;
}
bool noPlayLooping(SoundOutput*, const int16_t*, uint32_t, const std::atomic<int32_t>*) {
    return false;
}
uint64_t noPosition(SoundOutput*) {
    return 0;
}
void noPause(SoundOutput*, bool) {}
void noReset(SoundOutput*) {}
void noClose(SoundOutput*) {}
bool noChange(SoundOutput*) {
    return false;
}

const SoundDevice noDevice{noOpen,  noPlayLooping, noPosition, noPause, noReset,
                           noClose, noChange,      noChange,   0,       nullptr};

} // namespace

const SoundDevice& platformSoundDevice() {
    return noDevice;
}

} // namespace tundra
