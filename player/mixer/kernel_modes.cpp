// The plain loops of the interpolations other than linear: every kernel's,
// and the measure of any faster form. Each value is computed in double in
// one fixed order, so it is the same on every compiler and C library.
#include "player/mixer/interpolation.h"
#include "player/mixer/kernels.h"

namespace tundra {

namespace {

// The fraction's upper 31 bits as t in [0, 1), as linear reads it.
[[gnu::always_inline]] inline double fractionOf(int64_t p) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * 0x1p-31;
}

// The frame nearest the position (the later one at exactly half way):
// the same frames linear reads, and symmetric, so that a ping-pong loop
// holds the same frames going back as coming.
struct Nearest {
    static double value(const Segment& s, int64_t p) {
        return static_cast<double>(s.data[(p >> 32) + (static_cast<uint32_t>(p) >> 31)]);
    }
};

// Catmull-Rom through the frames before, at, and the two after the position.
struct Cubic {
    static double value(const Segment& s, int64_t p) {
        const int16_t* f = s.data + (p >> 32);
        const double a = f[-1], b = f[0], c = f[1], d = f[2];
        const double t = fractionOf(p);
        const double c3 = 3.0 * (b - c) + d - a;
        const double c2 = 2.0 * a - 5.0 * b + 4.0 * c - d;
        return b + 0.5 * t * ((c - a) + t * (c2 + t * c3));
    }
};

// The filter row of the phase below the position and the one above,
// interpolated by the rest of the fraction, in floats (their rounding is far
// below the 16-bit output's). The sum runs in eight lanes, tap j in lane
// j mod 8, each lane adding its taps in order; the lanes then fold in halves
// (lane l plus lane l + 4, then l + 2, then l + 1), the order in which
// vector registers reduce, so that a wider kernel can give the same bits.
struct Sinc {
    static double value(const Segment& s, int64_t p) {
        constexpr int32_t lanes = sincLanes;
        const int32_t taps = s.taps;
        const int16_t* f = s.data + (p >> 32) - (taps / 2 - 1);
        const uint32_t t31 = static_cast<uint32_t>(p) >> 1;
        const float* r0 = s.filter + static_cast<ptrdiff_t>(t31 >> 23) * taps;
        const float* r1 = r0 + taps;
        const float u = static_cast<float>(static_cast<int32_t>(t31 & 0x7FFFFF)) * 0x1p-23f;
        float sum[lanes];
        for (int32_t l = 0; l < lanes; ++l)
            sum[l] = static_cast<float>(f[l]) * (r0[l] + u * (r1[l] - r0[l]));
        for (int32_t j = lanes; j < taps; j += lanes)
            for (int32_t l = 0; l < lanes; ++l)
                sum[l] += static_cast<float>(f[j + l]) * (r0[j + l] + u * (r1[j + l] - r0[j + l]));
        for (int32_t half = lanes / 2; half > 0; half /= 2)
            for (int32_t l = 0; l < half; ++l)
                sum[l] += sum[l + half];
        return static_cast<double>(sum[0]);
    }
};

template <typename Mode, bool Store> void mixSteady(const Segment& s) {
    int64_t p = s.first;
    for (int32_t k = 0; k < s.frames; ++k) {
        const double v = Mode::value(s, p);
        if (Store)
            storeFrame(s.out + 2 * k, v, s.gainLeft, s.gainRight);
        else
            addFrame(s.out + 2 * k, v, s.gainLeft, s.gainRight);
        p += s.stride;
    }
}

// The gains as running sums: the same numbers as gain + k x inc (mixer.cpp).
template <typename Mode, bool Store> void mixRamping(const Segment& s) {
    int64_t p = s.first;
    double gainLeft = s.gainLeft, gainRight = s.gainRight;
    for (int32_t k = 0; k < s.frames; ++k) {
        const double v = Mode::value(s, p);
        if (Store)
            storeFrame(s.out + 2 * k, v, gainLeft, gainRight);
        else
            addFrame(s.out + 2 * k, v, gainLeft, gainRight);
        p += s.stride;
        gainLeft += s.incLeft;
        gainRight += s.incRight;
    }
}

template <typename Mode> constexpr ModeLoops loopsOf() {
    return ModeLoops{mixSteady<Mode, false>, mixRamping<Mode, false>, mixSteady<Mode, true>,
                     mixRamping<Mode, true>};
}

} // namespace

const ModeLoops portableModeLoops[interpolationCount] = {
    ModeLoops{nullptr, nullptr, nullptr, nullptr},
    loopsOf<Nearest>(),
    loopsOf<Cubic>(),
    loopsOf<Sinc>(),
};

} // namespace tundra
