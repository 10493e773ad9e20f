// The windowed sinc's eight lanes as SSE2 and AVX2 vectors, and the spline
// four frames at a time in AVX2: the portable loops' arithmetic
// (mode_loops.h) in the same order, lane for lane, so the same bits. The AVX2 functions are compiled for AVX2
// alone (the file stays at the baseline) and run only where the CPU has it.
#include <cstring>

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

// The spline four frames at a time, each frame's arithmetic the portable
// value's (modes::Cubic) in the same order, lane by lane; the output floats
// as addFrame and storeFrame make them. Frame k's gains are gain + k x inc,
// the running sums' numbers (mixer.cpp).
template <bool Store, bool Ramping> AVX2 void cubicAvx2(const Segment& s) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256d gains = _mm256_setr_pd(s.gainLeft, s.gainRight, s.gainLeft, s.gainRight);
    const __m256d increments = _mm256_setr_pd(s.incLeft, s.incRight, s.incLeft, s.incRight);
    int32_t k = 0;
    for (; k + 4 <= s.frames; k += 4) {
        int64_t p[4];
        int64_t quad[4]; // frames i - 1 .. i + 2 of each position
        int32_t fraction[4];
        for (int j = 0; j < 4; ++j) {
            p[j] = s.first + static_cast<int64_t>(k + j) * s.stride;
            std::memcpy(&quad[j], s.data + (p[j] >> 32) - 1, sizeof quad[j]);
            fraction[j] = static_cast<int32_t>(static_cast<uint32_t>(p[j]) >> 1);
        }
        const __m256i w01 = _mm256_cvtepi16_epi32(_mm_set_epi64x(quad[1], quad[0])); // a0 b0 c0 d0 a1 ..
        const __m256i w23 = _mm256_cvtepi16_epi32(_mm_set_epi64x(quad[3], quad[2]));
        const __m256i ab = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(w01, w23), order);
        const __m256i cd = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(w01, w23), order);
        const __m256d a = _mm256_cvtepi32_pd(_mm256_castsi256_si128(ab));
        const __m256d b = _mm256_cvtepi32_pd(_mm256_extracti128_si256(ab, 1));
        const __m256d c = _mm256_cvtepi32_pd(_mm256_castsi256_si128(cd));
        const __m256d d = _mm256_cvtepi32_pd(_mm256_extracti128_si256(cd, 1));
        const __m256d t =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fraction))),
                          _mm256_set1_pd(0x1p-31));
        const __m256d c3 =
            _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(3.0), _mm256_sub_pd(b, c)), d), a);
        const __m256d c2 = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), a),
                                                                     _mm256_mul_pd(_mm256_set1_pd(5.0), b)),
                                                       _mm256_mul_pd(_mm256_set1_pd(4.0), c)),
                                         d);
        const __m256d inner =
            _mm256_add_pd(_mm256_sub_pd(c, a), _mm256_mul_pd(t, _mm256_add_pd(c2, _mm256_mul_pd(t, c3))));
        const __m256d v = _mm256_add_pd(b, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), t), inner));
        // v0 v0 v1 v1 and v2 v2 v3 v3, against left, right, left, right.
        const __m256d v01 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(1, 1, 0, 0));
        const __m256d v23 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 2, 2));
        __m256d g01 = gains, g23 = gains;
        if (Ramping) {
            const __m256d k01 = _mm256_setr_pd(k, k, k + 1, k + 1),
                          k23 = _mm256_setr_pd(k + 2, k + 2, k + 3, k + 3);
            g01 = _mm256_add_pd(gains, _mm256_mul_pd(k01, increments));
            g23 = _mm256_add_pd(gains, _mm256_mul_pd(k23, increments));
        }
        float* out = s.out + 2 * k;
        const __m256 held = _mm256_loadu_ps(out);
        const __m256d h01 = Store ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm256_castps256_ps128(held));
        const __m256d h23 = Store ? _mm256_setzero_pd() : _mm256_cvtps_pd(_mm256_extractf128_ps(held, 1));
        const __m128 o01 = _mm256_cvtpd_ps(_mm256_add_pd(h01, _mm256_mul_pd(v01, g01)));
        const __m128 o23 = _mm256_cvtpd_ps(_mm256_add_pd(h23, _mm256_mul_pd(v23, g23)));
        _mm256_storeu_ps(out, _mm256_set_m128(o23, o01));
    }
    // The last frames one at a time, as the portable loop mixes them.
    Segment tail = s;
    tail.out = s.out + 2 * k;
    tail.frames = s.frames - k;
    tail.first = s.first + static_cast<int64_t>(k) * s.stride;
    if (Ramping) {
        tail.gainLeft = s.gainLeft + static_cast<double>(k) * s.incLeft;
        tail.gainRight = s.gainRight + static_cast<double>(k) * s.incRight;
        modes::mixRamping<modes::Cubic, Store>(tail);
    } else {
        modes::mixSteady<modes::Cubic, Store>(tail);
    }
}

constexpr ModeLoops none{nullptr, nullptr, nullptr, nullptr};

} // namespace

// SSE2: nearest and cubic on the portable loops.
const ModeLoops sse2ModeLoops[interpolationCount] = {
    none,
    none,
    none,
    modes::loopsOf<SincSse2>(),
};

#if defined(TUNDRA_MIXER_WIDE)
// AVX2: nearest on the portable loops (one load a frame, nothing to share).
const ModeLoops avx2ModeLoops[interpolationCount] = {
    none,
    none,
    ModeLoops{cubicAvx2<false, false>, cubicAvx2<false, true>, cubicAvx2<true, false>, cubicAvx2<true, true>},
    ModeLoops{sincAvx2<false, false>, sincAvx2<false, true>, sincAvx2<true, false>, sincAvx2<true, true>},
};
#endif

} // namespace tundra

#endif
