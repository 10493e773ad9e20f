// Drawing helpers for the demo pictures: colours, noise and the canvas the
// scenes are rendered into before they are cut down to 256 colours.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int canvasWidth = 320;
inline constexpr int canvasHeight = 200;

struct Rgb {
    float r, g, b; // 0..1 each, as sRGB encodes them; values outside are clamped when quantized
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, float k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb operator*(Rgb a, Rgb b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b};
}
inline Rgb mix(Rgb a, Rgb b, float t) {
    return a + (b + a * -1.0f) * t;
}

// A rendered scene, row 0 at the top, 320 x 200.
using Canvas = std::vector<Rgb>;

// Six scenes, 0..5, each drawn with 3 x 3 samples per pixel.
Canvas renderScene(int scene);
const char* sceneName(int scene);

// Noise and shaping, deterministic for a given seed.
float hashUnit(int32_t x, int32_t y, uint32_t seed); // 0..1
float valueNoise(float x, float y, uint32_t seed);   // 0..1, smooth
float fbm(float x, float y, uint32_t seed, int octaves);
float ridged(float x, float y, uint32_t seed, int octaves); // sharp crests, 0..1
float smoothstep(float edge0, float edge1, float x);
float clamp01(float x);
