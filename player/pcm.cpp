#include "player/pcm.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tundra {

namespace {

// One sample as every path converts it.
inline int16_t toPcm16(float sample) {
    // nearbyint rounds in the current mode: nearest, ties to even, by default.
    const float rounded = std::nearbyint(sample);
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    if (rounded == rounded) return static_cast<int16_t>(rounded);
    return 0; // NaN: the mixer never makes one; keep the cast defined
}

#if defined(__SSE2__)
// Eight samples: NaN to 0, clamped to the 16-bit range while still floats,
// then rounded by the conversion in the current mode, as nearbyint rounds.
// Clamping to integers before rounding gives what rounding and then clamping
// gives, because rounding never crosses an integer.
inline __m128i eightToPcm16(const float* src) {
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    __m128 a = _mm_loadu_ps(src), b = _mm_loadu_ps(src + 4);
    a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
    b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
    a = _mm_min_ps(_mm_max_ps(a, low), high);
    b = _mm_min_ps(_mm_max_ps(b, low), high);
    return _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
}
#endif

} // namespace

void clipToPcm16(int16_t* dest, const float* src, int32_t frames) {
    if (frames <= 0 || dest == nullptr || src == nullptr) return;
    const int32_t count = frames * 2;
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), eightToPcm16(src + i));
#endif
    for (; i < count; ++i)
        dest[i] = toPcm16(src[i]);
}

} // namespace tundra
