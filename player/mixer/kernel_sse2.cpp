// SSE2, the x86-64 baseline, in two passes: the values of up to 64 frames
// into a small buffer, then the held floats, where the left and right halves
// of a frame are the two lanes of one double vector and two frames share one
// load and one store of the output. Each frame's two sample frames come from
// one 32-bit load; the word pairs multiply-add to integers that convert
// exactly, and the interpolation is exact in double.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_X86)
#include <emmintrin.h>

namespace tundra {

namespace {

// Frames whose values the first pass leaves for the second.
constexpr int32_t chunkFrames = 64;

// 1 + t for two positions q (lowest bit clear), t their fractions' upper 31
// bits x 2^-31: those bits become the top of a double mantissa under the
// exponent of 1.0. No conversion, and exact.
[[gnu::always_inline]] inline __m128d onePlusFraction(__m128i q) {
    const __m128i mantissa = _mm_and_si128(_mm_slli_epi64(q, 20), _mm_set1_epi64x(0x000FFFFFFFFFFFFF));
    return _mm_castsi128_pd(_mm_or_si128(mantissa, _mm_set1_epi64x(0x3FF0000000000000)));
}

// Values of four frames from position q on into v: s0 + t d = (s0 - d) +
// (1 + t) d with d = s1 - s0, the product exact (32 by 17 bits) and so the sum.
[[gnu::always_inline]] inline void fourValues(const int16_t* data, int64_t q, int64_t stride, __m128i q01,
                                              __m128i q23, double* v) {
    const __m128i pairs = _mm_setr_epi32(pairAt(data, q), pairAt(data, q + stride),
                                         pairAt(data, q + 2 * stride), pairAt(data, q + 3 * stride));
    // The word pairs multiply-add straight to a = 2 s0 - s1 and d.
    const __m128i a = _mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0002u)));
    const __m128i d = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    const __m128d a01 = _mm_cvtepi32_pd(a),
                  a23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128d d01 = _mm_cvtepi32_pd(d),
                  d23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_store_pd(v, _mm_add_pd(a01, _mm_mul_pd(onePlusFraction(q01), d01)));
    _mm_store_pd(v + 2, _mm_add_pd(a23, _mm_mul_pd(onePlusFraction(q23), d23)));
}

// Adds (or with Store writes) the values v[0] and v[1] times their gains to
// the four floats of two frames, each sum rounded to float.
template <bool Store>
[[gnu::always_inline]] inline void addTwo(float* out, const double* v, __m128d gains0, __m128d gains1) {
    const __m128 held = Store ? _mm_setzero_ps() : _mm_loadu_ps(out);
    const __m128d sum0 = _mm_add_pd(_mm_cvtps_pd(held), _mm_mul_pd(_mm_load1_pd(v), gains0));
    const __m128d sum1 =
        _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(held, held)), _mm_mul_pd(_mm_load1_pd(v + 1), gains1));
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(sum0), _mm_cvtpd_ps(sum1)));
}

template <bool Ramping, bool Store> void mix(const Segment& segment) {
    // A copy the output stores cannot alias, so its fields stay in registers.
    const Segment s = segment;
    const int64_t stride = s.stride;
    const int32_t blocks = s.frames / 4;
    int64_t q = s.first;
    __m128i q01 = _mm_set_epi64x(q + stride, q);
    __m128i q23 = _mm_set_epi64x(q + 3 * stride, q + 2 * stride);
    const __m128i advance = _mm_set1_epi64x(4 * stride);
    // The gains of frame m of each block, left and right; a ramp's are exact
    // sums (see mixer.cpp), so adding 4 increments a block gives gain + k x
    // inc, and four of them keep the additions apart.
    const __m128d incs = _mm_set_pd(s.incRight, s.incLeft);
    __m128d gains[4];
    for (int m = 0; m < 4; ++m) {
        gains[m] = _mm_set_pd(s.gainRight, s.gainLeft);
        if (Ramping) gains[m] = _mm_add_pd(gains[m], _mm_mul_pd(_mm_set1_pd(m), incs));
    }
    const __m128d blockIncs = _mm_mul_pd(_mm_set1_pd(4.0), incs);
    alignas(16) double values[chunkFrames];
    for (int32_t block = 0; block < blocks;) {
        const int32_t count = blocks - block < chunkFrames / 4 ? blocks - block : chunkFrames / 4;
        for (int32_t b = 0; b < count; ++b) {
            fourValues(s.data, q, stride, q01, q23, values + 4 * b);
            q01 = _mm_add_epi64(q01, advance);
            q23 = _mm_add_epi64(q23, advance);
            q += 4 * stride;
        }
        float* out = s.out + 8 * block;
        for (int32_t b = 0; b < count; ++b) {
            addTwo<Store>(out, values + 4 * b, gains[0], gains[1]);
            addTwo<Store>(out + 4, values + 4 * b + 2, gains[2], gains[3]);
            if (Ramping)
                for (__m128d& g : gains)
                    g = _mm_add_pd(g, blockIncs);
            out += 8;
        }
        block += count;
    }
    mixFramesPlain(s, 4 * blocks, Ramping, Store);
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

const MixKernel sse2Kernel{"sse2",           always,          mix<false, false>, mix<true, false>, clip,
                           mix<false, true>, mix<true, true>, nullptr,           sse2ModeLoops};

} // namespace tundra

#endif
