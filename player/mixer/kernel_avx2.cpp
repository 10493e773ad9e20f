// AVX2: eight frames at a time. Compiled function by function for AVX2 (the
// file itself stays at the baseline) and run only where the CPU has it.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_WIDE)
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace tundra {

namespace {

// How a block of frames finds its sample pairs (s0, s1).
enum class Fetch {
    window16, // steps below 2 frames: eight frames read inside 16 consecutive frames
    window32, // steps below 4 frames: inside 32
    gather,   // any step: one 32-bit load per frame
};

// 1 + t for the positions q (lowest bit clear), t their fractions' upper 31
// bits x 2^-31: those bits become the top of a double mantissa under the
// exponent of 1.0. No conversion, and exact.
[[gnu::always_inline]] AVX2 inline __m256d onePlusFraction(__m256i q) {
    const __m256i mantissa =
        _mm256_and_si256(_mm256_slli_epi64(q, 20), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    return _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(0x3FF0000000000000)));
}

// The frame indices (upper halves) of eight positions, in frame order.
[[gnu::always_inline]] AVX2 inline __m256i frameIndices(__m256i q0, __m256i q1) {
    const __m256 odd =
        _mm256_shuffle_ps(_mm256_castsi256_ps(q0), _mm256_castsi256_ps(q1), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(odd), _MM_SHUFFLE(3, 1, 2, 0));
}

// The eight dword pairs that start `offset`, offset + 2, ... offset + 14 frames
// from `at`; near the end of the room (whole false) masked, dword by dword, to
// the pairs that lie inside it, which are all the pairs a block may need.
[[gnu::always_inline]] AVX2 inline __m256i pairsFrom(const int16_t* at, int32_t offset, int32_t room,
                                                     bool whole) {
    const int16_t* from = at + offset;
    if (whole) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i ends =
        _mm256_add_epi32(_mm256_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15), _mm256_set1_epi32(offset));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(from),
                                 _mm256_cmpgt_epi32(_mm256_set1_epi32(room), ends));
}

// The pairs (s0 low, s1 high) of frames `index`, all within base .. base + 14
// (window16) or base + 28 (window32): loads that start at even and at odd
// distances from base hold every pair, and dword permutes pick from them.
template <Fetch How>
[[gnu::always_inline]] AVX2 inline __m256i windowPairs(const Segment& s, int64_t base, __m256i index) {
    constexpr int32_t span = How == Fetch::window16 ? 16 : 32;
    const int16_t* at = s.data + base;
    const bool whole = base + span <= s.highest;
    const int64_t frames = s.highest - base + 1; // from base that may be read
    const auto room = static_cast<int32_t>(frames < 64 ? frames : 64);
    const __m256i r = _mm256_sub_epi32(index, _mm256_set1_epi32(static_cast<int32_t>(base)));
    const __m256i half = _mm256_srli_epi32(r, 1); // the dword; permutes use its low 3 bits
    __m256 fromEven = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pairsFrom(at, 0, room, whole), half));
    __m256 fromOdd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pairsFrom(at, 1, room, whole), half));
    if (How == Fetch::window32) {
        const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(half, 28)); // dwords 8..15
        fromEven = _mm256_blendv_ps(
            fromEven, _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pairsFrom(at, 16, room, whole), half)),
            upper);
        fromOdd = _mm256_blendv_ps(
            fromOdd, _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pairsFrom(at, 17, room, whole), half)),
            upper);
    }
    const __m256 isOdd = _mm256_castsi256_ps(_mm256_slli_epi32(r, 31));
    return _mm256_castps_si256(_mm256_blendv_ps(fromEven, fromOdd, isOdd));
}

// Adds (or with Store writes) four frames' values v times the gains of two
// frames each (left, right, left, right) to out, each sum rounded to float.
template <bool Store>
[[gnu::always_inline]] AVX2 inline void addFour(float* out, __m256d v, __m256d gains01, __m256d gains23) {
    const __m256d held01 = Store ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm_loadu_ps(out));
    const __m256d held23 = Store ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm_loadu_ps(out + 4));
    const __m256d v01 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256d v23 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 2, 2));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_add_pd(held01, _mm256_mul_pd(v01, gains01))));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_add_pd(held23, _mm256_mul_pd(v23, gains23))));
}

template <Fetch How, bool Ramping, bool Store> AVX2 void mix(const Segment& segment) {
    // A copy the output stores cannot alias, so its fields stay in registers.
    const Segment s = segment;
    const int64_t stride = s.stride;
    int64_t q = s.first;
    __m256i q0 = _mm256_setr_epi64x(q, q + stride, q + 2 * stride, q + 3 * stride);
    __m256i q1 = _mm256_add_epi64(q0, _mm256_set1_epi64x(4 * stride));
    const __m256i advance = _mm256_set1_epi64x(8 * stride);
    // Gains of frames k and k + 1, left and right; the ramp's are exact sums
    // (see mixer.cpp), so adding increments gives gain + k x inc.
    __m256d gains = _mm256_setr_pd(s.gainLeft, s.gainRight, s.gainLeft, s.gainRight);
    if (Ramping) gains = _mm256_add_pd(gains, _mm256_setr_pd(0.0, 0.0, s.incLeft, s.incRight));
    const __m256d twoIncs = _mm256_setr_pd(2 * s.incLeft, 2 * s.incRight, 2 * s.incLeft, 2 * s.incRight);
    const int64_t lastOffset = stride < 0 ? 7 * stride : 0; // to the lowest frame of a block
    int32_t k = 0;
    for (; k + 8 <= s.frames; k += 8) {
        const __m256i index = frameIndices(q0, q1);
        __m256i pairs;
        if (How != Fetch::gather)
            pairs = windowPairs<How>(s, (q + lastOffset) >> 32, index);
        else
            pairs = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s.data), index, 2);
        // s0 + t d = (s0 - d) + (1 + t) d, d = s1 - s0, every step exact; the
        // word pairs multiply-add straight to a = 2 s0 - s1 and d.
        const __m256i a = _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0002u)));
        const __m256i d = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
        const __m256d v0 =
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)),
                          _mm256_mul_pd(onePlusFraction(q0), _mm256_cvtepi32_pd(_mm256_castsi256_si128(d))));
        const __m256d v1 = _mm256_add_pd(
            _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)),
            _mm256_mul_pd(onePlusFraction(q1), _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1))));
        float* out = s.out + 2 * k;
        if (Ramping) {
            __m256d g[4];
            for (int j = 0; j < 4; ++j) {
                g[j] = gains;
                gains = _mm256_add_pd(gains, twoIncs);
            }
            addFour<Store>(out, v0, g[0], g[1]);
            addFour<Store>(out + 8, v1, g[2], g[3]);
        } else {
            addFour<Store>(out, v0, gains, gains);
            addFour<Store>(out + 8, v1, gains, gains);
        }
        q0 = _mm256_add_epi64(q0, advance);
        q1 = _mm256_add_epi64(q1, advance);
        q += 8 * stride;
    }
    mixFramesPlain(s, k, Ramping, Store);
}

template <bool Ramping, bool Store = false> AVX2 void mixAny(const Segment& s) {
    const int64_t stride = s.stride < 0 ? -s.stride : s.stride;
    if (stride < (int64_t{2} << 32))
        mix<Fetch::window16, Ramping, Store>(s);
    else if (stride < (int64_t{4} << 32))
        mix<Fetch::window32, Ramping, Store>(s);
    else
        mix<Fetch::gather, Ramping, Store>(s);
}

bool runsHere() {
    return __builtin_cpu_supports("avx2");
}

} // namespace

// Sixteen samples at a time, as the SSE2 kernel converts eight.
AVX2 void clipAvx2(int16_t* dest, const float* src, int32_t count) {
    const __m256 high = _mm256_set1_ps(32767.0f);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256 a = _mm256_loadu_ps(src + i), b = _mm256_loadu_ps(src + i + 8);
        a = _mm256_min_ps(_mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q)), high);
        b = _mm256_min_ps(_mm256_and_ps(b, _mm256_cmp_ps(b, b, _CMP_ORD_Q)), high);
        // The pack works within 128-bit halves; the permute puts them in order.
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    for (; i < count; ++i)
        dest[i] = toPcm16(src[i]);
}

const MixKernel avx2Kernel{
    "avx2",  runsHere,     mixAny<false>, mixAny<true>, clipAvx2, mixAny<false, true>, mixAny<true, true>,
    nullptr, avx2ModeLoops};

} // namespace tundra

#endif
