// The windowed sinc's eight lanes as SSE2 and AVX2 vectors: the portable
// loop's sums (kernel_modes.cpp) in the same order, lane for lane, so the
// same bits. The AVX2 functions are compiled for AVX2 alone (the file stays
// at the baseline) and run only where the CPU has it.
#include "player/mixer/kernels.h"
#include "player/mixer/mode_loops.h"

#if defined(TUNDRA_MIXER_X86)
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace tundra {

namespace {

// Lane l plus lane l + 2, then lane 0 plus lane 1: the last two folds.
[[gnu::always_inline]] inline double foldFour(__m128 sum) {
    const __m128 two = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    const __m128 one = _mm_add_ss(two, _mm_shuffle_ps(two, two, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<double>(_mm_cvtss_f32(one));
}

struct SincSse2 {
    static double value(const Segment& s, int64_t p) {
        const modes::SincReads r = modes::sincReads(s, p);
        const int16_t* f = r.frames;
        const float *r0 = r.below, *r1 = r.above;
        const __m128 u = _mm_set1_ps(r.between);
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (int32_t j = 0; j < s.taps; j += sincLanes) {
            const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + j));
            const __m128 fl = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(frames, frames), 16));
            const __m128 fh = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(frames, frames), 16));
            const __m128 a0 = _mm_loadu_ps(r0 + j), b0 = _mm_loadu_ps(r0 + j + 4);
            const __m128 a1 = _mm_loadu_ps(r1 + j), b1 = _mm_loadu_ps(r1 + j + 4);
            const __m128 pl = _mm_mul_ps(fl, _mm_add_ps(a0, _mm_mul_ps(u, _mm_sub_ps(a1, a0))));
            const __m128 ph = _mm_mul_ps(fh, _mm_add_ps(b0, _mm_mul_ps(u, _mm_sub_ps(b1, b0))));
            // The first group's products are the sums' start, as in the
            // portable loop (a zero start could turn a -0 into +0).
            low = j == 0 ? pl : _mm_add_ps(low, pl);
            high = j == 0 ? ph : _mm_add_ps(high, ph);
        }
        return foldFour(_mm_add_ps(low, high));
    }
};

struct SincAvx2 {
    // Not always inline: the shared loops' own copies, compiled for the
    // baseline, call it; the AVX2 loops below inline it.
    AVX2 static double value(const Segment& s, int64_t p) {
        const modes::SincReads r = modes::sincReads(s, p);
        const int16_t* f = r.frames;
        const float *r0 = r.below, *r1 = r.above;
        const __m256 u = _mm256_set1_ps(r.between);
        __m256 sum = _mm256_setzero_ps();
        for (int32_t j = 0; j < s.taps; j += sincLanes) {
            const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + j));
            const __m256 fs = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(frames));
            const __m256 c0 = _mm256_loadu_ps(r0 + j), c1 = _mm256_loadu_ps(r1 + j);
            const __m256 product =
                _mm256_mul_ps(fs, _mm256_add_ps(c0, _mm256_mul_ps(u, _mm256_sub_ps(c1, c0))));
            sum = j == 0 ? product : _mm256_add_ps(sum, product);
        }
        return foldFour(_mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
    }
};

// The shared loops compiled for AVX2, everything they call inlined, so
// that the AVX2 value is part of them.
template <bool Store, bool Ramping> [[gnu::target("avx2"), gnu::flatten]] void sincAvx2(const Segment& s) {
    if constexpr (Ramping)
        modes::mixRamping<SincAvx2, Store>(s);
    else
        modes::mixSteady<SincAvx2, Store>(s);
}

constexpr ModeLoops none{nullptr, nullptr, nullptr, nullptr};

} // namespace

// Nearest and cubic fall back to the portable loops: a frame or four, no
// reduction for vectors to speed up.
const ModeLoops sse2ModeLoops[interpolationCount] = {
    none,
    none,
    none,
    modes::loopsOf<SincSse2>(),
};

#if defined(TUNDRA_MIXER_WIDE)
const ModeLoops avx2ModeLoops[interpolationCount] = {
    none,
    none,
    none,
    ModeLoops{sincAvx2<false, false>, sincAvx2<false, true>, sincAvx2<true, false>, sincAvx2<true, true>},
};
#endif

} // namespace tundra

#endif
