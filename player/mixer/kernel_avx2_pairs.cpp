// AVX2, in two passes: the values of up to 64 frames into a small buffer,
// then the held floats, four frames a step. Each frame's two sample frames
// come from one 32-bit load at its own index, whatever the step, so no
// window, permute or gather is needed; the integers become doubles by adding
// them to the mantissa of a power of two, and the interpolation is one fused
// multiply-add, which is exact here. So only the held floats' own two
// conversions use the conversion pipes. Compiled function by function for
// AVX2 and FMA and run only where the CPU has both.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_WIDE)
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2,fma")))

namespace tundra {

namespace {

// Frames whose values the first pass leaves for the second.
constexpr int32_t chunkFrames = 64;

// Signed 32-bit lanes as doubles, exactly: each lane, biased by 2^31, is the
// low mantissa word under `upper` (sign, exponent and the top mantissa bits
// of a power of two p), and p plus the bias's share comes off in one
// subtraction. With p = 2^52 the lanes come out as they are; with p = 2^20,
// times 2^-32. Lanes 0, 1, 4, 5 go to `low`, 2, 3, 6, 7 to `high`, as
// unpacking takes them.
[[gnu::always_inline]] AVX2 inline void toDoubles(__m256i x, int32_t upper, double offset, __m256d& low,
                                                  __m256d& high) {
    const __m256i biased = _mm256_xor_si256(x, _mm256_set1_epi32(static_cast<int32_t>(0x80000000u)));
    const __m256i words = _mm256_set1_epi32(upper);
    low = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpacklo_epi32(biased, words)), _mm256_set1_pd(offset));
    high = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpackhi_epi32(biased, words)), _mm256_set1_pd(offset));
}

// The frames of a block of eight sit in the lanes in the order 0 4 2 6 1 5 3
// 7, so that unpacking leaves the values in the buffer as 0 4 1 5 and 2 6 3
// 7: each of these two aligned quarters, its even or its odd lanes
// duplicated, gives the second pass the values of frames k and k + 1, twice
// each, beside their held left and right floats. (A load across the two
// stores of a block would wait for both to reach the cache.)
constexpr int laneFrame[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Values of eight frames from position q on into v: v = s0 + t d with t the
// fraction f x 2^-32 (its lowest bit clear), computed as X (d 2^-32) + c with
// X = 2^52 + f, read straight from the fraction's bits, and c = a - (2^20 - 1)
// d, a = 2 s0 - s1, d = s1 - s0: X (d 2^-32) + c = 2^20 d + t d + a - 2^20 d +
// d = s0 + t d. The products of the multiply-adds are exact or their sums
// exactly representable, so each rounds to itself.
[[gnu::always_inline]] AVX2 inline void eightValues(const int16_t* data, int64_t q, int64_t stride,
                                                    __m256i fractions, double* v) {
    __m256i pairs = _mm256_set1_epi32(pairAt(data, q));
    // Broadcast loads and blends leave the shuffle pipes to the unpacking.
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 4 * stride)), 0x02);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 2 * stride)), 0x04);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 6 * stride)), 0x08);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 1 * stride)), 0x10);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 5 * stride)), 0x20);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 3 * stride)), 0x40);
    pairs = _mm256_blend_epi32(pairs, _mm256_set1_epi32(pairAt(data, q + 7 * stride)), 0x80);
    // The word pairs multiply-add straight to a and d.
    const __m256i a = _mm256_madd_epi16(pairs, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0002u)));
    const __m256i d = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
    __m256d aLow, aHigh, dLow, dHigh;
    toDoubles(a, 0x43300000, 0x1p52 + 0x1p31, aLow, aHigh);
    toDoubles(d, 0x41300000, 0x1p20 + 0x1p-1, dLow, dHigh); // d x 2^-32
    const __m256i exponent52 = _mm256_set1_epi32(0x43300000);
    const __m256d xLow = _mm256_castsi256_pd(_mm256_unpacklo_epi32(fractions, exponent52));
    const __m256d xHigh = _mm256_castsi256_pd(_mm256_unpackhi_epi32(fractions, exponent52));
    const __m256d dToC = _mm256_set1_pd(-(0x1p20 - 1) * 0x1p32);
    _mm256_store_pd(v, _mm256_fmadd_pd(xLow, dLow, _mm256_fmadd_pd(dLow, dToC, aLow)));
    _mm256_store_pd(v + 4, _mm256_fmadd_pd(xHigh, dHigh, _mm256_fmadd_pd(dHigh, dToC, aHigh)));
}

// Adds (or with Store writes) v x gains to the four floats of frames k and
// k + 1, each sum rounded to float. The add is a multiply-add by 1, exact in
// its product, which leaves the adding pipes to the conversions.
template <bool Store> [[gnu::always_inline]] AVX2 inline void addTwo(float* out, __m256d v, __m256d gains) {
    const __m256d held = Store ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm_loadu_ps(out));
    const __m256d sum = _mm256_fmadd_pd(held, _mm256_set1_pd(1.0), _mm256_mul_pd(v, gains));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(sum));
}

// The values' place in `area` (a page and a chunk of doubles): half a page
// from the sample frames the chunk reads, counted within a page. A load whose
// address matches an earlier store's in its lowest 12 bits waits for that
// store, as if it read what the store wrote; a chunk reads its frames right
// among the stores of its values, and a step below a frame keeps it near the
// same frames for many chunks. Measured on AMD family 19h, this kernel
// alone: 2.3 cycles a frame half a page away, 3.3 to 3.7 close by.
constexpr uintptr_t pageBytes = 4096;

inline double* awayFrom(double* area, const int16_t* frames) {
    const uintptr_t lineBytes = 64;
    const uintptr_t wanted = (reinterpret_cast<uintptr_t>(frames) + pageBytes / 2) & (pageBytes - lineBytes);
    return area + ((wanted - reinterpret_cast<uintptr_t>(area)) & (pageBytes - lineBytes)) / sizeof(double);
}

template <bool Ramping, bool Store> AVX2 void mix(const Segment& segment) {
    // A copy the output stores cannot alias, so its fields stay in registers.
    const Segment s = segment;
    const int64_t stride = s.stride;
    const int32_t blocks = s.frames / 8;
    int64_t q = s.first;
    alignas(32) int32_t firstFractions[8];
    for (int lane = 0; lane < 8; ++lane)
        firstFractions[lane] = static_cast<int32_t>(static_cast<uint32_t>(q + laneFrame[lane] * stride));
    __m256i fractions = _mm256_load_si256(reinterpret_cast<const __m256i*>(firstFractions));
    const __m256i advance = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(8 * stride)));
    // The gains of frames 2m and 2m + 1 of each block, left and right; a
    // ramp's are exact sums (see mixer.cpp), so adding 8 increments a block
    // gives gain + k x inc, and four of them keep the additions apart.
    const __m256d incs = _mm256_setr_pd(s.incLeft, s.incRight, s.incLeft, s.incRight);
    __m256d gains[4];
    for (int m = 0; m < 4; ++m) {
        const __m256d at = _mm256_setr_pd(2 * m, 2 * m, 2 * m + 1, 2 * m + 1);
        gains[m] = _mm256_setr_pd(s.gainLeft, s.gainRight, s.gainLeft, s.gainRight);
        if (Ramping) gains[m] = _mm256_add_pd(gains[m], _mm256_mul_pd(at, incs));
    }
    const __m256d blockIncs = _mm256_mul_pd(_mm256_set1_pd(8.0), incs);
    alignas(64) double area[pageBytes / sizeof(double) + chunkFrames];
    for (int32_t block = 0; block < blocks;) {
        const int32_t count = blocks - block < chunkFrames / 8 ? blocks - block : chunkFrames / 8;
        double* values = awayFrom(area, s.data + (q >> 32));
        for (int32_t b = 0; b < count; ++b) {
            eightValues(s.data, q, stride, fractions, values + 8 * b);
            fractions = _mm256_add_epi32(fractions, advance);
            q += 8 * stride;
        }
        float* out = s.out + 16 * block;
        for (int32_t b = 0; b < count; ++b) {
            const double* v = values + 8 * b;
            const __m256d v0415 = _mm256_load_pd(v), v2637 = _mm256_load_pd(v + 4);
            addTwo<Store>(out, _mm256_movedup_pd(v0415), gains[0]);
            addTwo<Store>(out + 4, _mm256_movedup_pd(v2637), gains[1]);
            addTwo<Store>(out + 8, _mm256_permute_pd(v0415, 0xF), gains[2]);
            addTwo<Store>(out + 12, _mm256_permute_pd(v2637, 0xF), gains[3]);
            if (Ramping)
                for (__m256d& g : gains)
                    g = _mm256_add_pd(g, blockIncs);
            out += 16;
        }
        block += count;
    }
    mixFramesPlain(s, 8 * blocks, Ramping, Store);
}

bool runsHere() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace

const MixKernel avx2PairsKernel{"avx2-pairs",     runsHere, mix<false, false>,
                                mix<true, false>, clipAvx2, mix<false, true>,
                                mix<true, true>,  "avx2",   avx2ModeLoops};

} // namespace tundra

#endif
