// AVX-512 (F, BW, VL): sixteen frames at a time, the last few under masks.
// Compiled function by function for those instruction sets (the file itself
// stays at the baseline) and run only where the CPU has them.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_WIDE)
#include <immintrin.h>

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*(), which it then
// reports as maybe used uninitialised (GCC bug 105593); nothing here is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

namespace tundra {

namespace {

// How a block of frames finds its sample pairs (s0, s1).
enum class Fetch {
    window32, // steps below 2 frames: sixteen frames read inside 32 consecutive frames
    window64, // steps below 4 frames: inside 64
    gather,   // any step: one 32-bit load per frame
};

constexpr int blockFrames = 16;

// The lowest `count` bits (0..32) of a mask.
inline uint32_t lowBits(int64_t count) {
    if (count >= 32) return 0xFFFFFFFFu;
    if (count <= 0) return 0;
    return (uint32_t{1} << count) - 1;
}

// 1 + t for eight positions q (lowest bit clear), t their fractions' upper 31
// bits x 2^-31: those bits become the top of a double mantissa under the
// exponent of 1.0. No conversion, and exact.
[[gnu::always_inline]] AVX512 inline __m512d onePlusFraction(__m512i q) {
    // (shifted & mantissa) | exponent of 1.0
    return _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_slli_epi64(q, 20),
                                                         _mm512_set1_epi64(0x000FFFFFFFFFFFFF),
                                                         _mm512_set1_epi64(0x3FF0000000000000), 0xEA));
}

// The pairs (s0 low, s1 high) of sixteen frames `index` that lie within base
// .. base + 30 (window32) or base + 62 (window64): one or two loads of 32
// frames, masked where they would reach past the room, and a word permute
// that puts s0 and s1 side by side.
template <Fetch How>
[[gnu::always_inline]] AVX512 inline __m512i windowPairs(const Segment& s, int64_t base, __m512i index) {
    const __m512i r = _mm512_sub_epi32(index, _mm512_set1_epi32(static_cast<int32_t>(base)));
    // Word permute indices: r in the low word, r + 1 in the high one.
    const __m512i bothWords =
        _mm512_shuffle_epi8(r, _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100));
    const __m512i words = _mm512_add_epi16(bothWords, _mm512_set1_epi32(0x00010000));
    const int64_t room = s.highest - base + 1; // frames from base that may be read
    const int16_t* at = s.data + base;
    const __m512i low = _mm512_maskz_loadu_epi16(_cvtu32_mask32(lowBits(room)), at);
    if (How == Fetch::window32) return _mm512_permutexvar_epi16(words, low);
    const __m512i high = _mm512_maskz_loadu_epi16(_cvtu32_mask32(lowBits(room - 32)), at + 32);
    return _mm512_permutex2var_epi16(low, words, high);
}

// Adds (or with Store writes) four frames' values v (the lanes from `first`,
// as duplicated by `spread`) times the gains to eight floats of out, each sum
// rounded to float. `valid` masks the floats of a last, partial block.
template <bool Tail, bool Store>
[[gnu::always_inline]] AVX512 inline void addFour(float* out, __m512d v, __m512i spread, __m512d gains,
                                                  __mmask8 valid) {
    const __m256 held = Store  ? _mm256_setzero_ps()
                        : Tail ? _mm256_maskz_loadu_ps(valid, out)
                               : _mm256_loadu_ps(out);
    const __m512d sum =
        _mm512_add_pd(_mm512_cvtps_pd(held), _mm512_mul_pd(_mm512_permutexvar_pd(spread, v), gains));
    if (Tail)
        _mm256_mask_storeu_ps(out, valid, _mm512_cvtpd_ps(sum));
    else
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(sum));
}

struct Lanes {
    __m512i q0, q1; // positions of frames 0..7 and 8..15 of the block
    __m512d gains;  // left, right, four times: the gains at frame 0
    __m512d incs;   // left, right, four times: the increments per frame
};

template <Fetch How, bool Ramping, bool Store, bool Tail>
[[gnu::always_inline]] AVX512 inline void mixBlock(const Segment& s, Lanes& lanes, int64_t q, int32_t k) {
    const int32_t count = Tail ? s.frames - k : blockFrames;
    const __m512i index = _mm512_permutex2var_epi32(
        lanes.q0, _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31), lanes.q1);
    __m512i pairs;
    if (How == Fetch::gather) {
        const __mmask16 valid = _cvtu32_mask16(lowBits(count));
        pairs = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), valid, index, s.data, 2);
    } else {
        const int64_t lowest = s.stride < 0 ? q + (count - 1) * s.stride : q;
        pairs = windowPairs<How>(s, lowest >> 32, index);
    }
    // s0 + t d = (s0 - d) + (1 + t) d, d = s1 - s0, every step exact; the
    // word pairs multiply-add straight to a = 2 s0 - s1 and d.
    const __m512i a = _mm512_madd_epi16(pairs, _mm512_set1_epi32(static_cast<int32_t>(0xFFFF0002u)));
    const __m512i d = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x0001FFFF));
    const __m512d v0 = _mm512_add_pd(
        _mm512_cvtepi32_pd(_mm512_castsi512_si256(a)),
        _mm512_mul_pd(onePlusFraction(lanes.q0), _mm512_cvtepi32_pd(_mm512_castsi512_si256(d))));
    const __m512d v1 = _mm512_add_pd(
        _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)),
        _mm512_mul_pd(onePlusFraction(lanes.q1), _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(d, 1))));
    const __m512i spreadLow = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i spreadHigh = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    float* out = s.out + 2 * k;
    __m512d gains = lanes.gains;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const __mmask8 valid = Tail ? static_cast<__mmask8>(lowBits(2 * (count - 4 * quarter))) : 0xFF;
        if (Ramping) {
            // Gain + k x inc, exact: see mixer.cpp.
            const __m512d at = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(k + 4 * quarter)),
                                             _mm512_setr_pd(0, 0, 1, 1, 2, 2, 3, 3));
            gains = _mm512_add_pd(lanes.gains, _mm512_mul_pd(at, lanes.incs));
        }
        addFour<Tail, Store>(out + 8 * quarter, quarter < 2 ? v0 : v1,
                             quarter % 2 == 0 ? spreadLow : spreadHigh, gains, valid);
        if (Tail && 4 * quarter + 4 >= count) break;
    }
}

template <Fetch How, bool Ramping, bool Store> AVX512 void mix(const Segment& segment) {
    // A copy the output stores cannot alias, so its fields stay in registers.
    const Segment s = segment;
    const int64_t stride = s.stride;
    Lanes lanes;
    int64_t q = s.first;
    lanes.q0 = _mm512_setr_epi64(q, q + stride, q + 2 * stride, q + 3 * stride, q + 4 * stride,
                                 q + 5 * stride, q + 6 * stride, q + 7 * stride);
    lanes.q1 = _mm512_add_epi64(lanes.q0, _mm512_set1_epi64(8 * stride));
    const __m512i advance = _mm512_set1_epi64(blockFrames * stride);
    lanes.gains = _mm512_setr_pd(s.gainLeft, s.gainRight, s.gainLeft, s.gainRight, s.gainLeft, s.gainRight,
                                 s.gainLeft, s.gainRight);
    lanes.incs = _mm512_setr_pd(s.incLeft, s.incRight, s.incLeft, s.incRight, s.incLeft, s.incRight,
                                s.incLeft, s.incRight);
    int32_t k = 0;
    for (; k + blockFrames <= s.frames; k += blockFrames) {
        mixBlock<How, Ramping, Store, false>(s, lanes, q, k);
        lanes.q0 = _mm512_add_epi64(lanes.q0, advance);
        lanes.q1 = _mm512_add_epi64(lanes.q1, advance);
        q += blockFrames * stride;
    }
    if (k < s.frames) mixBlock<How, Ramping, Store, true>(s, lanes, q, k);
}

template <bool Ramping, bool Store = false> AVX512 void mixAny(const Segment& s) {
    const int64_t stride = s.stride < 0 ? -s.stride : s.stride;
    if (stride < (int64_t{2} << 32))
        mix<Fetch::window32, Ramping, Store>(s);
    else if (stride < (int64_t{4} << 32))
        mix<Fetch::window64, Ramping, Store>(s);
    else
        mix<Fetch::gather, Ramping, Store>(s);
}

// Sixteen samples at a time, the last few under a mask, as the SSE2 kernel
// converts eight; the narrowing store saturates, though the clamp has left
// nothing to saturate.
AVX512 void clip(int16_t* dest, const float* src, int32_t count) {
    const __m512 low = _mm512_set1_ps(-32768.0f), high = _mm512_set1_ps(32767.0f);
    for (int32_t i = 0; i < count; i += 16) {
        const __mmask16 valid = _cvtu32_mask16(lowBits(count - i));
        __m512 x = _mm512_maskz_loadu_ps(valid, src + i);
        x = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), x);
        x = _mm512_min_ps(_mm512_max_ps(x, low), high);
        _mm512_mask_cvtsepi32_storeu_epi16(dest + i, valid, _mm512_cvtps_epi32(x));
    }
}

bool runsHere() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}

} // namespace

const MixKernel avx512Kernel{"avx512",           runsHere, mixAny<false>,
                             mixAny<true>,       clip,     mixAny<false, true>,
                             mixAny<true, true>, nullptr,  avx2ModeLoops};

} // namespace tundra

#endif
