// SSE2, the x86-64 baseline: the left and right halves of a frame are the two
// lanes of one double vector, and two frames share one load and one store of
// the output. The frame value comes from integer arithmetic, one conversion.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_X86)
#include <emmintrin.h>

namespace tundra {

namespace {

// v x 2^31 for the frame read at p: s0 x 2^31 + t x (s1 - s0), t the upper 31
// fraction bits. Below 2^49 in magnitude, so the integer and its conversion
// are exact; the gains carry the 2^-31, and scaling by a power of two moves no
// rounding (the products stay far from the ends of the double range).
[[gnu::always_inline]] inline double scaledValue(const int16_t* data, int64_t p) {
    const int16_t* frame = data + (p >> 32);
    const int64_t s0 = frame[0];
    const int64_t t = static_cast<uint32_t>(p) >> 1;
    return static_cast<double>(s0 * (int64_t{1} << 31) + t * (frame[1] - s0));
}

constexpr double valueScale = 0x1p-31;

// Adds (or with Store writes) v x gains to one frame, each sum rounded to float.
template <bool Store> [[gnu::always_inline]] inline void addScaledFrame(float* out, double v, __m128d gains) {
    const __m128d held =
        Store ? _mm_setzero_pd()
              : _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))));
    const __m128d sum = _mm_add_pd(held, _mm_mul_pd(_mm_set1_pd(v), gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(sum)));
}

template <bool Ramping, bool Store> void mix(const Segment& s) {
    __m128d gains = _mm_set_pd(s.gainRight * valueScale, s.gainLeft * valueScale);
    const __m128d inc = _mm_set_pd(s.incRight * valueScale, s.incLeft * valueScale);
    const int64_t stride = s.stride;
    int64_t p = s.first;
    int32_t k = 0;
    for (; k + 1 < s.frames; k += 2) {
        const double v0 = scaledValue(s.data, p);
        const double v1 = scaledValue(s.data, p + stride);
        p += 2 * stride;
        // The ramp's gains are exact sums (see mixer.cpp), so adding the
        // increment frame by frame gives gain + k x inc.
        const __m128d gains1 = Ramping ? _mm_add_pd(gains, inc) : gains;
        float* frame = s.out + 2 * k;
        const __m128 held = Store ? _mm_setzero_ps() : _mm_loadu_ps(frame);
        const __m128d sum0 = _mm_add_pd(_mm_cvtps_pd(held), _mm_mul_pd(_mm_set1_pd(v0), gains));
        const __m128d sum1 =
            _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(held, held)), _mm_mul_pd(_mm_set1_pd(v1), gains1));
        _mm_storeu_ps(frame, _mm_movelh_ps(_mm_cvtpd_ps(sum0), _mm_cvtpd_ps(sum1)));
        if (Ramping) gains = _mm_add_pd(gains1, inc);
    }
    if (k < s.frames) addScaledFrame<Store>(s.out + 2 * k, scaledValue(s.data, p), gains);
}

// Eight samples at a time: NaN to 0, clamped below 32767 while still floats,
// then rounded by the conversion in the current mode, as nearbyint rounds.
// Clamping to an integer before rounding gives what rounding and then
// clamping gives, because rounding never crosses an integer. Below, the
// pack saturates: the conversion gives -2^31 for anything below that, -inf
// included, and the pack -32768 for all below -32768.
void clip(int16_t* dest, const float* src, int32_t count) {
    const __m128 high = _mm_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_loadu_ps(src + i), b = _mm_loadu_ps(src + i + 4);
        a = _mm_min_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), high);
        b = _mm_min_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
    for (; i < count; ++i)
        dest[i] = toPcm16(src[i]);
}

bool always() {
    return true;
}

} // namespace

const MixKernel sse2Kernel{"sse2", always,           mix<false, false>, mix<true, false>,
                           clip,   mix<false, true>, mix<true, true>};

} // namespace tundra

#endif
