#include "tools/make-show/colour.h"

namespace makeshow {

namespace {

// x^(1/5) for x in 0..1 by bisection: slow but the same bits everywhere.
double fifthRoot(double x) {
    double low = 0, high = 1;
    for (int i = 0; i < 56; ++i) {
        const double mid = (low + high) / 2;
        if (mid * mid * mid * mid * mid < x)
            low = mid;
        else
            high = mid;
    }
    return (low + high) / 2;
}

// The sRGB curve, 0..1 to 0..1; t^2.4 is t^2 times the fifth root of t^2.
double curve(double encoded) {
    if (encoded <= 0.04045) return encoded / 12.92;
    const double t = (encoded + 0.055) / 1.055;
    return t * t * fifthRoot(t * t);
}

// Linear light at 4096 even steps of the encoded value: the inverse
// interpolates between them.
constexpr int steps = 4096;

struct Tables {
    float linear8[256];
    float linearSteps[steps + 1];
    Tables() {
        for (int i = 0; i < 256; ++i)
            linear8[i] = float(curve(i / 255.0));
        for (int i = 0; i <= steps; ++i)
            linearSteps[i] = float(curve(double(i) / steps));
    }
};

const Tables& tables() {
    static const Tables built;
    return built;
}

} // namespace

float linearOf(uint8_t encoded) {
    return tables().linear8[encoded];
}

float encodedOf(float linear) {
    const float* table = tables().linearSteps;
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    // The last step whose linear value is at most `linear`.
    int low = 0, high = steps;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (table[mid] <= linear)
            low = mid;
        else
            high = mid;
    }
    const float span = table[high] - table[low];
    const float within = span > 0 ? (linear - table[low]) / span : 0;
    return (float(low) + within) * (255.0f / steps);
}

} // namespace makeshow
