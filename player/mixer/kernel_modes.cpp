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

struct Nearest {
    static double value(const Segment& s, int64_t p) { return static_cast<double>(s.data[p >> 32]); }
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
// interpolated by the rest of the fraction.
struct Sinc {
    static double value(const Segment& s, int64_t p) {
        const int32_t taps = s.taps;
        const int16_t* f = s.data + (p >> 32) - (taps / 2 - 1);
        const uint32_t t31 = static_cast<uint32_t>(p) >> 1;
        const float* r0 = s.filter + static_cast<ptrdiff_t>(t31 >> 23) * taps;
        const float* r1 = r0 + taps;
        const double u = static_cast<double>(t31 & 0x7FFFFF) * 0x1p-23;
        double sum = 0.0;
        for (int32_t j = 0; j < taps; ++j) {
            const double c0 = r0[j];
            sum += static_cast<double>(f[j]) * (c0 + u * (static_cast<double>(r1[j]) - c0));
        }
        return sum;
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
