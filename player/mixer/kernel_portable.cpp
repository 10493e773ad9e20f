// The plain loops: every compiler and CPU, and the measure of the others.
#include <cfloat>

#include "player/mixer/kernels.h"

namespace tundra {

namespace {

template <bool Store> void mixSteady(const Segment& s) {
    int64_t p = s.first;
    for (int32_t k = 0; k < s.frames; ++k) {
        if (Store)
            storeFrame(s.out + 2 * k, sampleValue(s.data, p), s.gainLeft, s.gainRight);
        else
            addFrame(s.out + 2 * k, sampleValue(s.data, p), s.gainLeft, s.gainRight);
        p += s.stride;
    }
}

// The gains as running sums, one increment a frame: the same numbers as
// gain + k x inc (see mixer.cpp), added the way the ramp is described.
template <bool Store> void mixRamping(const Segment& s) {
    int64_t p = s.first;
    double gainLeft = s.gainLeft, gainRight = s.gainRight;
    for (int32_t k = 0; k < s.frames; ++k) {
        if (Store)
            storeFrame(s.out + 2 * k, sampleValue(s.data, p), gainLeft, gainRight);
        else
            addFrame(s.out + 2 * k, sampleValue(s.data, p), gainLeft, gainRight);
        p += s.stride;
        gainLeft += s.incLeft;
        gainRight += s.incRight;
    }
}

// NaN to 0 and clamped while still floats (clamping to integers before
// rounding gives what rounding and then clamping gives, because rounding never
// crosses an integer), then rounded by adding and taking off 1.5 x 2^23: the
// sum of a float below 2^22 in magnitude keeps no fraction bits, so the
// addition rounds in the current mode, as nearbyint does, and the subtraction
// is exact. A nearbyint call a sample took a third of a render's time with
// these loops; only where floats are computed as floats, not wider.
void clip(int16_t* dest, const float* src, int32_t count) {
#if FLT_EVAL_METHOD == 0
    constexpr float shifter = 0x1.8p23f;
    for (int32_t i = 0; i < count; ++i) {
        float x = src[i] == src[i] ? src[i] : 0.0f;
        x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
        dest[i] = static_cast<int16_t>((x + shifter) - shifter);
    }
#else
    for (int32_t i = 0; i < count; ++i)
        dest[i] = toPcm16(src[i]);
#endif
}

bool always() {
    return true;
}

} // namespace

const MixKernel portableKernel{"portable", always,          mixSteady<false>, mixRamping<false>,
                               clip,       mixSteady<true>, mixRamping<true>};

} // namespace tundra
