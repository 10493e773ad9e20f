/*
 * Finds peaks in sample data and folds the per-voice peaks into channel meter levels.
 */
#include "player/mixer/mixer_controls.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace tundra {

int32_t samplePeak(const int16_t* data, int64_t lo, int64_t hi) {
    int32_t peak = 0;
    // With lo > hi the peak stays 0; widened before abs, -32768 counts as 32768.
    for (int64_t i = lo; i <= hi; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(data[i])));
    return peak;
}

void takeVoicePeaks(Mixer& mixer, float* levels, int32_t channels) {
    constexpr int32_t half = voiceCount / 2;
    for (int32_t c = 0; c < channels && c < half; ++c) {
        const float level = std::max(mixer.voicePeaks[c], mixer.voicePeaks[c + half]);
        levels[c] = std::min(level, 1.0f);
    }
    // Clears every voice, including those of channels beyond the count asked for.
    std::fill(std::begin(mixer.voicePeaks), std::end(mixer.voicePeaks), 0.0f);
}

} // namespace tundra
