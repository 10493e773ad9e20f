// WebAssembly SIMD (128-bit): the SSE2 kernel's plan in wasm's own
// instructions. The left and right halves of a frame are the two lanes of
// one double vector, two frames share one load and one store of the output,
// and the frame value comes from integer arithmetic and one conversion.
// WebAssembly has no fused multiply-add, so the roundings are the plain
// loops' ones.
#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_WASM_SIMD)
#include <wasm_simd128.h>

namespace tundra {

namespace {

// v x 2^31 for the frame read at p (see kernel_sse2.cpp): exact in double.
[[gnu::always_inline]] inline double scaledValue(const int16_t* data, int64_t p) {
    const int16_t* frame = data + (p >> 32);
    const int64_t s0 = frame[0];
    const int64_t t = static_cast<uint32_t>(p) >> 1;
    return static_cast<double>(s0 * (int64_t{1} << 31) + t * (frame[1] - s0));
}

constexpr double valueScale = 0x1p-31;

// Adds v x gains to one frame, each sum rounded to float.
[[gnu::always_inline]] inline void addScaledFrame(float* out, double v, v128_t gains) {
    const v128_t held = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out));
    const v128_t sum = wasm_f64x2_add(held, wasm_f64x2_mul(wasm_f64x2_splat(v), gains));
    wasm_v128_store64_lane(out, wasm_f32x4_demote_f64x2_zero(sum), 0);
}

template <bool Ramping> void mix(const Segment& s) {
    v128_t gains = wasm_f64x2_make(s.gainLeft * valueScale, s.gainRight * valueScale);
    const v128_t inc = wasm_f64x2_make(s.incLeft * valueScale, s.incRight * valueScale);
    const int64_t stride = s.stride;
    int64_t p = s.first;
    int32_t k = 0;
    for (; k + 1 < s.frames; k += 2) {
        const double v0 = scaledValue(s.data, p);
        const double v1 = scaledValue(s.data, p + stride);
        p += 2 * stride;
        // The ramp's gains are exact sums (see mixer.cpp), so adding the
        // increment frame by frame gives gain + k x inc.
        const v128_t gains1 = Ramping ? wasm_f64x2_add(gains, inc) : gains;
        float* frame = s.out + 2 * k;
        const v128_t held = wasm_v128_load(frame);
        const v128_t heldHigh = wasm_i32x4_shuffle(held, held, 2, 3, 0, 1);
        const v128_t sum0 =
            wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(held), wasm_f64x2_mul(wasm_f64x2_splat(v0), gains));
        const v128_t sum1 = wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(heldHigh),
                                           wasm_f64x2_mul(wasm_f64x2_splat(v1), gains1));
        wasm_v128_store(frame, wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(sum0),
                                                  wasm_f32x4_demote_f64x2_zero(sum1), 0, 1, 4, 5));
        if (Ramping) gains = wasm_f64x2_add(gains1, inc);
    }
    if (k < s.frames) addScaledFrame(s.out + 2 * k, scaledValue(s.data, p), gains);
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

const MixKernel simd128Kernel{"simd128", always, mix<false>, mix<true>, clip};

} // namespace tundra

#endif
