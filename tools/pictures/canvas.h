// Drawing helpers for the demo pictures: colours, noise and the canvas the
// scenes are rendered into before they are cut down to 256 colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int canvasWidth = 320;
inline constexpr int canvasHeight = 200;

struct Rgb {
    float r, g, b; // 0..1 each; values outside are clamped when quantized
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

// A finished picture: 256 palette colours (red, green, blue) and one index
// per pixel, row 0 at the top.
struct IndexedPicture {
    std::array<std::array<uint8_t, 3>, 256> palette;
    std::vector<uint8_t> pixels;
};

// Six scenes, 0..5, each drawn with 3 x 3 samples per pixel.
Canvas renderScene(int scene);
const char* sceneName(int scene);

// Median cut to 256 colours, then error diffusion.
IndexedPicture quantize(const Canvas& canvas);

// Noise and shaping, deterministic for a given seed.
float hashUnit(int32_t x, int32_t y, uint32_t seed); // 0..1
float valueNoise(float x, float y, uint32_t seed);   // 0..1, smooth
float fbm(float x, float y, uint32_t seed, int octaves);
float ridged(float x, float y, uint32_t seed, int octaves); // sharp crests, 0..1
float smoothstep(float edge0, float edge1, float x);
float clamp01(float x);
