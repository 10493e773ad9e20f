#include "player/pcm.h"

#include <cmath>

namespace tundra {

void clipToPcm16(int16_t* dest, const float* src, int32_t frames) {
    if (frames <= 0 || dest == nullptr || src == nullptr) return;
    const int32_t count = frames * 2;
    for (int32_t i = 0; i < count; ++i) {
        // nearbyint rounds in the default mode: nearest, ties to even.
        const float rounded = std::nearbyint(src[i]);
        int16_t value;
        if (rounded >= 32767.0f)
            value = 32767;
        else if (rounded <= -32768.0f)
            value = -32768;
        else if (rounded == rounded)
            value = static_cast<int16_t>(rounded);
        else
            value = 0; // NaN: the mixer never makes one; keep the cast defined
        dest[i] = value;
    }
}

} // namespace tundra
