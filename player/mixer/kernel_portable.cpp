// The plain loops: every compiler and CPU, and the measure of the others.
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

void clip(int16_t* dest, const float* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        dest[i] = toPcm16(src[i]);
}

bool always() {
    return true;
}

} // namespace

const MixKernel portableKernel{"portable", always,          mixSteady<false>, mixRamping<false>,
                               clip,       mixSteady<true>, mixRamping<true>};

} // namespace tundra
