// The listener's controls as the mixer applies them: the gains a voice heads
// for once channel mutes and the stereo separation are taken into account,
// and the voice peaks behind the level meters.
#pragma once

#include <cstdint>

#include "player/mixer/mixer.h"

namespace tundra {

struct TargetGains {
    int32_t left; // 0..255
    int32_t right;
};

// The gains the voice ramps to: its own, narrowed towards their mean by the
// separation, 0 for a muted channel. With no control set, exactly
// voice.gainLeft and voice.gainRight.
inline TargetGains targetGains(const Mixer& mixer, const Voice& voice) {
    if ((mixer.mutedChannels >> (voice.index & 31)) & 1u) return TargetGains{0, 0};
    const int32_t narrowing = mixer.separationNarrowing;
    if (narrowing == 0) return TargetGains{voice.gainLeft, voice.gainRight};
    // Integer mixing of each side with the mean: 100 gives both sides the
    // same value, so a mono render has left equal to right to the bit.
    const int32_t sum = voice.gainLeft + voice.gainRight;
    const int32_t keep = 100 - narrowing;
    return TargetGains{(voice.gainLeft * 2 * keep + sum * narrowing) / 200,
                       (voice.gainRight * 2 * keep + sum * narrowing) / 200};
}

// The largest |sample value| among frames lo..hi (inclusive) of `data`.
int32_t samplePeak(const int16_t* data, int64_t lo, int64_t hi);

// Copies each channel's level (the louder of its two voices, 0..1) into
// `levels` (channelCapacity entries) and starts the peaks afresh.
void takeVoicePeaks(Mixer& mixer, float* levels, int32_t channels);

} // namespace tundra
