// WebAssembly SIMD (128-bit): the SSE2 kernel's plan in wasm's own
// instructions. Two passes: the values of up to 64 frames into a small
// buffer, then the held floats, where the left and right halves of a frame
// are the two lanes of one double vector and two frames share one load and
// one store of the output. Each frame's two sample frames come from one
// 32-bit load; the word pairs multiply-add to integers that convert exactly.
// WebAssembly has no fused multiply-add, so the roundings are the plain
// loops' ones.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_WASM_SIMD)
#include <wasm_simd128.h>

namespace tundra {

namespace {

// Frames whose values the first pass leaves for the second.
constexpr int32_t chunkFrames = 64;

// 1 + t for two positions q (lowest bit clear), t their fractions' upper 31
// bits x 2^-31: those bits become the top of a double mantissa under the
// exponent of 1.0. No conversion, and exact.
[[gnu::always_inline]] inline v128_t onePlusFraction(v128_t q) {
    const v128_t mantissa = wasm_v128_and(wasm_i64x2_shl(q, 20), wasm_i64x2_splat(0x000FFFFFFFFFFFFF));
    return wasm_v128_or(mantissa, wasm_i64x2_splat(0x3FF0000000000000));
}

// Values of four frames from position q on into v: s0 + t d = (s0 - d) +
// (1 + t) d with d = s1 - s0, the product exact (32 by 17 bits) and so the sum.
[[gnu::always_inline]] inline void fourValues(const int16_t* data, int64_t q, int64_t stride, v128_t q01,
                                              v128_t q23, double* v) {
    const v128_t pairs = wasm_i32x4_make(pairAt(data, q), pairAt(data, q + stride),
                                         pairAt(data, q + 2 * stride), pairAt(data, q + 3 * stride));
    // The word pairs multiply-add straight to a = 2 s0 - s1 and d.
    const v128_t a = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(static_cast<int32_t>(0xFFFF0002u)));
    const v128_t d = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(0x0001FFFF));
    const v128_t a01 = wasm_f64x2_convert_low_i32x4(a),
                 a23 = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(a, a, 2, 3, 0, 1));
    const v128_t d01 = wasm_f64x2_convert_low_i32x4(d),
                 d23 = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(d, d, 2, 3, 0, 1));
    wasm_v128_store(v, wasm_f64x2_add(a01, wasm_f64x2_mul(onePlusFraction(q01), d01)));
    wasm_v128_store(v + 2, wasm_f64x2_add(a23, wasm_f64x2_mul(onePlusFraction(q23), d23)));
}

// Adds (or with Store writes) the values v[0] and v[1] times their gains to
// the four floats of two frames, each sum rounded to float.
template <bool Store>
[[gnu::always_inline]] inline void addTwo(float* out, const double* v, v128_t gains0, v128_t gains1) {
    const v128_t held = Store ? wasm_f32x4_splat(0.0f) : wasm_v128_load(out);
    const v128_t heldHigh = wasm_i32x4_shuffle(held, held, 2, 3, 0, 1);
    const v128_t sum0 =
        wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(held), wasm_f64x2_mul(wasm_f64x2_splat(v[0]), gains0));
    const v128_t sum1 = wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(heldHigh),
                                       wasm_f64x2_mul(wasm_f64x2_splat(v[1]), gains1));
    wasm_v128_store(out, wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(sum0),
                                            wasm_f32x4_demote_f64x2_zero(sum1), 0, 1, 4, 5));
}

template <bool Ramping, bool Store> void mix(const Segment& segment) {
    // A copy the output stores cannot alias, so its fields stay in registers.
    const Segment s = segment;
    const int64_t stride = s.stride;
    const int32_t blocks = s.frames / 4;
    int64_t q = s.first;
    v128_t q01 = wasm_i64x2_make(q, q + stride);
    v128_t q23 = wasm_i64x2_make(q + 2 * stride, q + 3 * stride);
    const v128_t advance = wasm_i64x2_splat(4 * stride);
    // The gains of frame m of each block, left and right; a ramp's are exact
    // sums (see mixer.cpp), so adding 4 increments a block gives gain + k x
    // inc, and four of them keep the additions apart.
    const v128_t incs = wasm_f64x2_make(s.incLeft, s.incRight);
    v128_t gains[4];
    for (int m = 0; m < 4; ++m) {
        gains[m] = wasm_f64x2_make(s.gainLeft, s.gainRight);
        if (Ramping) gains[m] = wasm_f64x2_add(gains[m], wasm_f64x2_mul(wasm_f64x2_splat(m), incs));
    }
    const v128_t blockIncs = wasm_f64x2_mul(wasm_f64x2_splat(4.0), incs);
    alignas(16) double values[chunkFrames];
    for (int32_t block = 0; block < blocks;) {
        const int32_t count = blocks - block < chunkFrames / 4 ? blocks - block : chunkFrames / 4;
        for (int32_t b = 0; b < count; ++b) {
            fourValues(s.data, q, stride, q01, q23, values + 4 * b);
            q01 = wasm_i64x2_add(q01, advance);
            q23 = wasm_i64x2_add(q23, advance);
            q += 4 * stride;
        }
        float* out = s.out + 8 * block;
        for (int32_t b = 0; b < count; ++b) {
            addTwo<Store>(out, values + 4 * b, gains[0], gains[1]);
            addTwo<Store>(out + 4, values + 4 * b + 2, gains[2], gains[3]);
            if (Ramping)
                for (v128_t& g : gains)
                    g = wasm_f64x2_add(g, blockIncs);
            out += 8;
        }
        block += count;
    }
    mixFramesPlain(s, 4 * blocks, Ramping, Store);
}

// Eight samples at a time: rounded to the nearest, ties to even (as
// nearbyint rounds by default), clamped to the 16-bit range; a NaN stays NaN
// through the clamp and the saturating conversion makes it 0.
void clip(int16_t* dest, const float* src, int32_t count) {
    const v128_t low = wasm_f32x4_splat(-32768.0f), high = wasm_f32x4_splat(32767.0f);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        v128_t a = wasm_f32x4_nearest(wasm_v128_load(src + i));
        v128_t b = wasm_f32x4_nearest(wasm_v128_load(src + i + 4));
        a = wasm_f32x4_min(wasm_f32x4_max(a, low), high);
        b = wasm_f32x4_min(wasm_f32x4_max(b, low), high);
        wasm_v128_store(
            dest + i, wasm_i16x8_narrow_i32x4(wasm_i32x4_trunc_sat_f32x4(a), wasm_i32x4_trunc_sat_f32x4(b)));
    }
    for (; i < count; ++i)
        dest[i] = toPcm16(src[i]);
}

// A build with these instructions loads only where the engine runs them;
// the page picks that build after asking the browser (web/show.js).
bool always() {
    return true;
}

} // namespace

const MixKernel simd128Kernel{"simd128", always,           mix<false, false>, mix<true, false>,
                              clip,      mix<false, true>, mix<true, true>};

} // namespace tundra

#endif
