// The six tundra scenes of the demo show, drawn from code. Each scene is a
// function of the point (x, y) in picture pixels, y = 0 at the top, sampled
// 3 x 3 times per pixel. The pictures are shown stretched to the screen, so
// round things are drawn 1.2 times wider than tall (320 x 200 on a 4:3
// screen).
#include <cmath>
#include <cstdint>

#include "tools/pictures/canvas.h"

float clamp01(float x) {
    return x > 0 ? (x < 1 ? x : 1) : 0;
} // NaN gives 0

float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

float hashUnit(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ (seed + 1) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    h *= 0x27d4eb2du;
    h ^= h >> 16;
    return float(h >> 8) / float(1u << 24);
}

float valueNoise(float x, float y, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const float tx = x - fx, ty = y - fy;
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float a = hashUnit(ix, iy, seed), b = hashUnit(ix + 1, iy, seed);
    const float c = hashUnit(ix, iy + 1, seed), d = hashUnit(ix + 1, iy + 1, seed);
    return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
}

float fbm(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x, y, seed + uint32_t(i) * 101u);
        total += amplitude;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

float ridged(float x, float y, uint32_t seed, int octaves) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        const float n = 1 - std::fabs(2 * valueNoise(x, y, seed + uint32_t(i) * 131u) - 1);
        sum += amplitude * n * n;
        total += amplitude;
        x = x * 2.1f + 3.7f;
        y = y * 2.1f + 11.9f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

namespace {

constexpr float aspect = 1.2f; // horizontal stretch of a picture pixel on a 4:3 screen

Rgb rgb(int r, int g, int b) {
    return {float(r) / 255, float(g) / 255, float(b) / 255};
}

// Vertical gradient through colour stops at heights y0 < y1 < ... .
Rgb gradient(float y, const float* stops, const Rgb* colours, int count) {
    if (y <= stops[0]) return colours[0];
    for (int i = 1; i < count; ++i)
        if (y <= stops[i]) return mix(colours[i - 1], colours[i], smoothstep(stops[i - 1], stops[i], y));
    return colours[count - 1];
}

// A star field: one star in some pixel cells, brighter ones with a soft cross.
float stars(float x, float y, uint32_t seed, float density) {
    float light = 0;
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int sx = cx + dx, sy = cy + dy;
            if (hashUnit(sx, sy, seed) > density) continue;
            const float magnitude = std::pow(hashUnit(sx, sy, seed + 7), 3.0f);
            const float px = float(sx) + 0.5f, py = float(sy) + 0.5f;
            const float ddx = std::fabs(x - px) / aspect, ddy = std::fabs(y - py);
            const float core = std::exp(-(ddx * ddx + ddy * ddy) * 6.0f);
            const float cross = magnitude > 0.5f ? std::exp(-ddx * 8) * std::exp(-ddy * 1.2f) +
                                                       std::exp(-ddy * 8) * std::exp(-ddx * 1.2f)
                                                 : 0.0f;
            light += (0.25f + 0.75f * magnitude) * core + 0.25f * magnitude * cross;
        }
    return light;
}

// Distance from the centre of an ellipse drawn `aspect` times wider than tall, in vertical pixels.
float roundDistance(float x, float y, float cx, float cy) {
    const float dx = (x - cx) / aspect, dy = y - cy;
    return std::sqrt(dx * dx + dy * dy);
}

// A mountain range: the ridge line's height at x and the face shading below it.
struct Range {
    float base;   // ridge height where the noise is zero
    float height; // how far above base the peaks reach
    float scale;  // horizontal size of one peak, in pixels
    uint32_t seed;
};

// The range is a row of peaks, one near every `scale` pixels, each a tent of
// its own height and width; the highest tent at x makes the skyline, and a
// rough edge breaks up its straight flanks.
struct Peak {
    float x, height, halfWidth;
};

Peak peakNumber(const Range& range, int i) {
    const float height = range.height * (0.35f + 0.65f * hashUnit(i, 1, range.seed));
    return {(float(i) + hashUnit(i, 0, range.seed)) * range.scale, height,
            height * (1.3f + 1.1f * hashUnit(i, 2, range.seed)) * aspect};
}

float tentHeight(const Peak& peak, float x) {
    return peak.height * (1 - std::fabs(x - peak.x) / peak.halfWidth);
}

float ridgeLine(const Range& range, float x) {
    const int nearest = int(std::floor(x / range.scale));
    float top = 0;
    for (int i = nearest - 4; i <= nearest + 4; ++i)
        top = std::max(top, tentHeight(peakNumber(range, i), x));
    const float rough = ridged(x / 9, 0.5f, range.seed + 5, 4) - 0.5f;
    return range.base - top - range.height * 0.12f * rough;
}

// Shading of a mountain face at (x, y): -1 turned from the light, +1 facing
// it; `lightFromRight` picks the side. Lower peaks stand in front of higher
// ones, so the face at a point is that of the lowest peak whose tent holds
// it; each peak has a lit and a shadowed flank, and the contrast fades
// towards the misty foot of the range. `distance` gets 0 for the nearest
// (lowest) peaks up to 1 for the farthest, for the haze of the air between.
float faceLight(const Range& range, float x, float y, bool lightFromRight, float* distance) {
    const int nearest = int(std::floor(x / range.scale));
    Peak owner{x, 1e9f, 1};
    Peak highest{x, 0, 1};
    float top = 0;
    for (int i = nearest - 4; i <= nearest + 4; ++i) {
        const Peak peak = peakNumber(range, i);
        const float h = tentHeight(peak, x);
        if (h > top) {
            top = h;
            highest = peak;
        }
        if (h > 0 && y >= range.base - h && peak.height < owner.height) owner = peak;
    }
    if (owner.height > 1e8f) owner = highest;
    *distance = clamp01(owner.height / range.height);
    const float facing = std::tanh((x - owner.x) / 1.5f) * (lightFromRight ? 1.0f : -1.0f);
    float side = facing > 0 ? 0.75f * facing : 0.95f * facing;
    const float ridge = range.base - top;
    side *= 0.45f + 0.55f * smoothstep(ridge + range.height * 1.2f, ridge, y);
    // Snow ribs and rock gullies run down each flank, slanting with it.
    const float flank = x > owner.x ? 1.0f : -1.0f;
    const float peakTop = range.base - owner.height;
    const float slant = 0.6f * owner.halfWidth / std::max(owner.height, 1.0f);
    const float u = (x - owner.x - flank * (y - peakTop) * slant) / 5, v = y / 40;
    const float e = 0.05f;
    const float gully =
        (ridged(u + e, v, range.seed + 50, 3) - ridged(u - e, v, range.seed + 50, 3)) / (2 * e);
    // The summits catch more light than the feet.
    const float summit = 0.25f * smoothstep(peakTop + std::max(owner.height, 1.0f) * 0.8f, peakTop, y);
    return std::tanh(side + summit + gully * flank * 0.12f);
}

// Ground-plane coordinates of the point (x, y) below the horizon, seen from
// an eye 3 units above flat ground with a 90-degree view across the picture.
struct Ground {
    float across, ahead, depth; // world units; depth in pixels below the horizon
};

Ground groundAt(float x, float y, float horizon) {
    const float depth = std::max(y - horizon, 0.25f);
    return {(x - 160) * 3 / depth, 160 * 3 / depth, depth};
}

// Rolling snow: brightness from -1 (lee of a drift) to +1 (lit crest), the
// drifts lying across the view, their detail fading into the distance.
float drifts(float x, float y, float horizon, uint32_t seed, bool lightFromRight) {
    const Ground g = groundAt(x, y, horizon);
    const float u = g.across * 0.12f, v = g.ahead * 0.45f;
    const float e = 0.02f;
    float slope = (fbm(u + e, v, seed, 4) - fbm(u - e, v, seed, 4)) / (2 * e);
    slope = (lightFromRight ? slope : -slope) * 0.5f;
    slope -= 0.8f * (fbm(u, v + e, seed, 4) - fbm(u, v - e, seed, 4)) / (2 * e) * 0.25f;
    return std::tanh(slope * smoothstep(0, 30, g.depth));
}

// A snowy spruce standing on `groundY` at `treeX`, `height` tall: coverage 0..1
// and whether the point is on snow lying on a branch.
float spruce(float x, float y, float treeX, float groundY, float height, bool* onSnow) {
    const float top = groundY - height;
    if (y < top || y > groundY + 0.5f) return 0;
    const float along = (y - top) / height; // 0 at the tip, 1 at the foot
    const float tiers = 5.0f + height / 12.0f;
    const float tier = along * tiers - std::floor(along * tiers);
    const float halfWidth = height * 0.16f * along * (0.55f + 0.45f * tier) * aspect + 0.4f;
    const float trunk = (along > 0.9f && std::fabs(x - treeX) < 0.6f * aspect) ? 1.0f : 0.0f;
    const float body = smoothstep(halfWidth + 0.6f, halfWidth - 0.6f, std::fabs(x - treeX));
    *onSnow = tier < 0.12f && along < 0.9f && x > treeX - halfWidth * 0.2f;
    return std::max(body * (along < 0.93f ? 1.0f : 0.0f), trunk);
}

// Vertical aurora curtain: its glow at (x, y). The lower hem is sharp, the
// rays fade upwards; `hue` 0..1 from the hem to the top.
float aurora(float x, float y, uint32_t seed, float hemY, float swing, float* hue) {
    const float hem =
        hemY +
        swing * (std::sin(x * 0.021f + float(seed)) + 0.5f * std::sin(x * 0.053f + 2.0f * float(seed))) +
        14 * (fbm(x / 45, 0.3f, seed, 3) - 0.5f);
    const float above = hem - y;
    *hue = clamp01(above / 70);
    // Below the sharp hem a faint glow, the curtain's light in the haze.
    const float hemEdge =
        above < 0 ? std::max(std::exp(-above * above / 6), 0.22f * std::exp(above / 22)) : 1.0f;
    const float rise = std::exp(-std::max(above, 0.0f) / 38);
    const float rays = 0.35f + 0.65f * std::pow(fbm(x / 2.2f, y / 160, seed + 9, 3), 2.0f) * 2.2f;
    const float folds = 0.55f + 0.45f * fbm(x / 25, y / 60, seed + 17, 3);
    return hemEdge * rise * rays * folds;
}

// --- 0: green aurora over the hills -----------------------------------------
Rgb auroraHills(float x, float y) {
    const float skyStops[] = {0, 90, 150};
    const Rgb skyColours[] = {rgb(2, 4, 14), rgb(8, 20, 40), rgb(26, 58, 70)};
    Rgb colour = gradient(y, skyStops, skyColours, 3);
    colour = colour + rgb(220, 230, 255) * (stars(x, y, 11, 0.012f) * smoothstep(150, 60, y));
    float hue = 0;
    float glow = aurora(x, y, 3, 78, 16, &hue);
    const Rgb low = rgb(60, 255, 140), high = rgb(120, 60, 190);
    colour = colour + mix(low, high, hue) * (glow * 0.85f);
    float hue2 = 0;
    const float glow2 = aurora(x * 0.8f + 90, y + 28, 21, 70, 10, &hue2);
    colour = colour + mix(rgb(40, 200, 170), rgb(70, 50, 160), hue2) * (glow2 * 0.45f);
    // The aurora's light on the snow and the horizon glow.
    const float skyLight = 0.5f + 0.5f * std::sin(x * 0.021f + 3);

    const float hill =
        146 + 7 * std::sin(x * 0.018f + 1) + 5 * std::sin(x * 0.051f) + 4 * (fbm(x / 30, 1, 5, 3) - 0.5f);
    const float nearHill = 172 + 9 * std::sin(x * 0.013f + 4) + 3 * (fbm(x / 20, 2, 6, 3) - 0.5f);
    if (y > hill) {
        const float shade = drifts(x, y, 140, 31, false);
        Rgb snow = mix(rgb(22, 52, 64), rgb(70, 120, 120), 0.5f + 0.5f * shade);
        snow = mix(snow, rgb(20, 40, 60), smoothstep(hill, hill + 30, y) * 0.35f);
        snow = snow + rgb(20, 70, 40) * (skyLight * smoothstep(hill + 20, hill, y));
        colour = mix(colour, snow, smoothstep(hill - 0.3f, hill + 0.3f, y));
        if (y > nearHill) {
            Rgb nearSnow =
                mix(rgb(30, 66, 80), rgb(96, 150, 150), 0.5f + 0.5f * drifts(x, y, 150, 37, false));
            nearSnow =
                nearSnow + rgb(200, 240, 255) * (hashUnit(int(x * 2), int(y * 2), 91) > 0.996f ? 0.5f : 0.0f);
            colour = mix(colour, nearSnow, smoothstep(nearHill - 0.3f, nearHill + 0.3f, y));
        }
    }
    // A line of spruces along the far hill and a few nearer ones.
    for (int i = 0; i < 14; ++i) {
        const float tx = 12 + i * 23.0f + 14 * hashUnit(i, 0, 41);
        const float ground = 146 + 7 * std::sin(tx * 0.018f + 1) + 5 * std::sin(tx * 0.051f) +
                             4 * (fbm(tx / 30, 1, 5, 3) - 0.5f) + 2;
        bool onSnow = false;
        const float cover = spruce(x, y, tx, ground, 8 + 10 * hashUnit(i, 1, 41), &onSnow);
        if (cover > 0 && (ground < nearHill || y < nearHill))
            colour = mix(colour, onSnow ? rgb(28, 54, 58) : rgb(4, 12, 16), cover);
    }
    for (int i = 0; i < 3; ++i) {
        const float tx = 30 + i * 110.0f + 30 * hashUnit(i, 2, 43);
        const float ground = 172 + 9 * std::sin(tx * 0.013f + 4) + 3 * (fbm(tx / 20, 2, 6, 3) - 0.5f) + 3;
        bool onSnow = false;
        const float cover = spruce(x, y, tx, ground, 30 + 16 * hashUnit(i, 3, 43), &onSnow);
        if (cover > 0) colour = mix(colour, onSnow ? rgb(46, 80, 82) : rgb(3, 10, 14), cover);
    }
    return colour;
}

// --- 1: the moon over the mountains -------------------------------------------
Rgb moonMountains(float x, float y) {
    const float skyStops[] = {0, 70, 118};
    const Rgb skyColours[] = {rgb(3, 6, 24), rgb(14, 26, 66), rgb(46, 66, 116)};
    Rgb colour = gradient(y, skyStops, skyColours, 3);
    const float moonX = 236, moonY = 44, moonRadius = 15;
    const float d = roundDistance(x, y, moonX, moonY);
    colour = colour +
             rgb(200, 210, 255) * (stars(x, y, 5, 0.010f) * smoothstep(120, 40, y) * smoothstep(20, 60, d));
    colour = colour + rgb(110, 130, 190) * (0.55f * std::exp(-std::max(d - moonRadius, 0.0f) / 22));
    if (d < moonRadius + 1) {
        const float maria = fbm((x - moonX) / 9, (y - moonY) / 7.5f, 77, 4);
        const float limb = std::sqrt(clamp01(1 - (d / moonRadius) * (d / moonRadius)));
        Rgb surface = mix(rgb(250, 246, 226), rgb(170, 172, 170), smoothstep(0.5f, 0.7f, maria));
        surface = surface * (0.78f + 0.22f * limb);
        colour = mix(colour, surface, smoothstep(moonRadius + 0.6f, moonRadius - 0.6f, d));
    }

    const Range far{106, 46, 40, 12}, nearRange{128, 24, 46, 19};
    const float farRidge = ridgeLine(far, x), nearRidge = ridgeLine(nearRange, x);
    const float snowLine = 128;
    if (y > farRidge) {
        float distance = 0;
        const float light = faceLight(far, x, y, true, &distance);
        Rgb face = mix(rgb(40, 54, 98), rgb(196, 210, 240), 0.5f + 0.5f * light);
        const float rock =
            smoothstep(0.55f, 0.75f, fbm(x / 9, y / 5, 61, 4)) * smoothstep(0.2f, -0.4f, light);
        face = mix(face, rgb(26, 32, 60), rock * 0.8f);
        face =
            mix(face, rgb(60, 76, 124), 0.35f * smoothstep(farRidge, farRidge + 45, y)); // mist in the valley
        face = mix(face, rgb(50, 68, 120), 0.45f * distance);
        colour = mix(colour, face, smoothstep(farRidge - 0.4f, farRidge + 0.4f, y));
    }
    if (y > nearRidge) {
        float distance = 0;
        const float light = faceLight(nearRange, x, y, true, &distance);
        Rgb face = mix(rgb(24, 34, 70), rgb(176, 194, 232), 0.5f + 0.5f * light);
        const float rock = smoothstep(0.5f, 0.7f, fbm(x / 7, y / 4, 67, 4)) * smoothstep(0.3f, -0.5f, light);
        face = mix(face, rgb(14, 18, 38), rock * 0.9f);
        face = mix(face, rgb(50, 68, 120), 0.3f * distance);
        colour = mix(colour, face, smoothstep(nearRidge - 0.4f, nearRidge + 0.4f, y));
    }
    const float shore = snowLine + 3 * std::sin(x * 0.03f) + 2 * (fbm(x / 15, 3, 71, 3) - 0.5f);
    if (y > shore) {
        Rgb snow =
            mix(rgb(60, 78, 130), rgb(188, 204, 240), 0.5f + 0.5f * drifts(x, y, snowLine - 6, 73, true));
        snow = mix(snow, rgb(210, 220, 250), smoothstep(shore + 40, 200, y) * 0.3f);
        // The moon's path on the snow.
        const float path = std::exp(-std::pow((x - moonX) / (10 + (y - shore) * 0.9f), 2.0f));
        snow = snow + rgb(70, 70, 80) * (path * 0.6f);
        const float glint = hashUnit(int(x * 3), int(y * 3), 79);
        if (glint > 0.997f - path * 0.01f) snow = snow + rgb(120, 120, 130);
        colour = mix(colour, snow, smoothstep(shore - 0.4f, shore + 0.4f, y));
    }
    for (int i = 0; i < 4; ++i) {
        const float tx = 14 + i * 17.0f + 9 * hashUnit(i, 0, 83);
        bool onSnow = false;
        const float ground = 190 + 6 * hashUnit(i, 1, 83);
        const float cover = spruce(x, y, tx, ground, 40 + 26 * hashUnit(i, 2, 83), &onSnow);
        if (cover > 0) colour = mix(colour, onSnow ? rgb(70, 86, 130) : rgb(6, 10, 26), cover);
    }
    return colour;
}

// --- 2: dawn on the snowfield ----------------------------------------------
Rgb dawn(float x, float y) {
    const float skyStops[] = {0, 45, 90, 116};
    const Rgb skyColours[] = {rgb(38, 50, 110), rgb(120, 96, 150), rgb(236, 140, 126), rgb(255, 206, 140)};
    Rgb colour = gradient(y, skyStops, skyColours, 4);
    const float sunX = 96, sunY = 116;
    const float d = roundDistance(x, y, sunX, sunY);
    colour = colour + rgb(255, 200, 120) * (0.8f * std::exp(-d / 26));
    colour = mix(colour, rgb(255, 246, 214), smoothstep(10.5f, 9.5f, d));
    // Thin clouds lit from below.
    const float band = fbm(x / 80, y / 6, 101, 5);
    const float cloud = smoothstep(0.55f, 0.75f, band) * smoothstep(20, 40, y) * smoothstep(95, 70, y);
    colour =
        mix(colour, mix(rgb(255, 150, 130), rgb(130, 80, 130), smoothstep(0.7f, 0.85f, band)), cloud * 0.8f);

    const Range far{119, 24, 30, 105};
    const float ridge = ridgeLine(far, x);
    if (y > ridge) {
        float distance = 0;
        const float light = faceLight(far, x, y, false, &distance);
        Rgb face = mix(rgb(104, 84, 150), rgb(240, 170, 170), 0.5f + 0.5f * light);
        face = mix(face, rgb(200, 150, 170), 0.3f + 0.3f * distance); // the haze of distance
        colour = mix(colour, face, smoothstep(ridge - 0.4f, ridge + 0.4f, y));
    }
    const float horizon = 122 + 2 * std::sin(x * 0.02f);
    if (y > horizon) {
        const float shade = drifts(x, y, 118, 107, false);
        Rgb snow = mix(rgb(110, 120, 190), rgb(255, 212, 196), 0.5f + 0.5f * shade);
        const float glare = std::exp(-std::pow((x - sunX) / (14 + (y - horizon) * 1.2f), 2.0f));
        snow = snow + rgb(90, 60, 30) * (glare * 0.7f);
        snow = mix(snow, rgb(255, 226, 200), smoothstep(horizon + 10, horizon, y) * 0.5f);
        if (hashUnit(int(x * 3), int(y * 3), 109) > 0.996f) snow = snow + rgb(80, 70, 60);
        colour = mix(colour, snow, smoothstep(horizon - 0.4f, horizon + 0.4f, y));
    }
    return colour;
}

// --- 3: violet aurora over a frozen lake --------------------------------------
Rgb lakeSky(float x, float y) {
    const float skyStops[] = {0, 80, 112};
    const Rgb skyColours[] = {rgb(6, 2, 20), rgb(20, 10, 44), rgb(44, 24, 64)};
    Rgb colour = gradient(y, skyStops, skyColours, 3);
    colour = colour + rgb(230, 220, 255) * (stars(x, y, 131, 0.011f) * smoothstep(112, 50, y));
    float hue = 0;
    const float glow = aurora(x, y, 137, 70, 20, &hue);
    colour = colour + mix(rgb(90, 255, 170), rgb(230, 60, 200), smoothstep(0.0f, 0.6f, hue)) * (glow * 0.9f);
    return colour;
}

Rgb frozenLake(float x, float y) {
    const Range far{112, 22, 40, 139};
    const float ridge = ridgeLine(far, x);
    const float lakeTop = 116;
    Rgb colour = lakeSky(x, y);
    if (y > ridge && y <= lakeTop)
        colour = mix(colour, rgb(10, 8, 22), smoothstep(ridge - 0.4f, ridge + 0.4f, y));
    if (y > lakeTop) {
        // The ice mirrors the sky and the hills, blurred and darkened.
        const float mirrorY = 2 * lakeTop - y;
        Rgb reflected = lakeSky(x + 2 * (fbm(x / 6, y / 1.5f, 141, 3) - 0.5f), mirrorY);
        if (mirrorY > ridgeLine(far, x)) reflected = rgb(12, 10, 24);
        const float streak = fbm(x / 90, y * 1.2f, 143, 3);
        Rgb ice = reflected * (0.55f + 0.25f * streak) + rgb(12, 14, 30);
        const float crack = std::fabs(fbm(x / 35, y / 6, 149, 4) - 0.5f);
        ice = mix(ice, rgb(150, 160, 200), smoothstep(0.012f, 0.0f, crack) * 0.6f);
        colour = mix(colour, ice, smoothstep(lakeTop - 0.4f, lakeTop + 0.4f, y));
        const float shore = 168 + 6 * std::sin(x * 0.025f + 1) + 5 * (fbm(x / 18, 4, 151, 3) - 0.5f);
        if (y > shore) {
            Rgb snow = mix(rgb(40, 36, 80), rgb(150, 150, 200), 0.5f + 0.5f * drifts(x, y, 150, 157, true));
            snow = snow + rgb(60, 20, 60) * (0.3f * smoothstep(shore + 18, shore, y));
            if (hashUnit(int(x * 3), int(y * 3), 159) > 0.996f) snow = snow + rgb(120, 110, 140);
            colour = mix(colour, snow, smoothstep(shore - 0.4f, shore + 0.4f, y));
        }
    }
    return colour;
}

// --- 4: a bright day, marker poles across the snow ---------------------------
Rgb brightDay(float x, float y) {
    const float skyStops[] = {0, 70, 112};
    const Rgb skyColours[] = {rgb(40, 96, 180), rgb(110, 164, 220), rgb(214, 232, 244)};
    Rgb colour = gradient(y, skyStops, skyColours, 3);
    const float wisps = fbm(x / 70 + y / 40, y / 7, 171, 5);
    colour = mix(colour, rgb(250, 252, 255),
                 smoothstep(0.55f, 0.8f, wisps) * smoothstep(10, 30, y) * smoothstep(90, 50, y) * 0.8f);

    const Range far{114, 40, 34, 173};
    const float ridge = ridgeLine(far, x);
    if (y > ridge) {
        float distance = 0;
        const float light = faceLight(far, x, y, false, &distance);
        Rgb face = mix(rgb(96, 130, 190), rgb(250, 252, 255), 0.5f + 0.5f * light);
        const float rock =
            smoothstep(0.55f, 0.75f, fbm(x / 6, y / 4, 177, 4)) * smoothstep(0.2f, -0.5f, light);
        face = mix(face, rgb(60, 72, 100), rock);
        face = mix(face, rgb(170, 200, 236), 0.15f + 0.4f * distance);
        colour = mix(colour, face, smoothstep(ridge - 0.4f, ridge + 0.4f, y));
    }
    const float horizon = 120;
    if (y > horizon) {
        const float shade = drifts(x, y, 114, 179, false);
        Rgb snow = mix(rgb(150, 186, 230), rgb(255, 255, 255), 0.55f + 0.45f * shade);
        // Wind-cut ridges of snow, long and low.
        const Ground g = groundAt(x, y, horizon);
        const float sastrugi = fbm(g.across * 0.08f, g.ahead * 0.9f, 181, 3);
        snow = mix(snow, rgb(170, 200, 236), smoothstep(0.6f, 0.75f, sastrugi) * 0.5f);
        if (hashUnit(int(x * 3), int(y * 3), 183) > 0.997f) snow = rgb(255, 255, 255);
        colour = mix(colour, snow, smoothstep(horizon - 0.4f, horizon + 0.4f, y));
    }
    // A line of wooden poles marking a winter road, running towards the mountains.
    for (int i = 0; i < 9; ++i) {
        const float along = std::pow(0.72f, float(i)); // 1 nearest
        const float foot = horizon + 2 + 74 * along;
        const float px = 200 + (60 - 200) * (1 - along) + 70 * along;
        const float tall = 36 * along + 1;
        const float half = std::max(1.6f * along, 0.35f) * aspect;
        const float poleCover = smoothstep(half + 0.5f, half - 0.5f, std::fabs(x - px)) *
                                (y > foot - tall && y < foot ? 1.0f : 0.0f);
        if (poleCover > 0) {
            const bool stripe = int((y - (foot - tall)) / std::max(tall / 6, 0.7f)) % 2 == 0;
            colour = mix(colour, stripe ? rgb(200, 40, 30) : rgb(70, 44, 30), poleCover);
        }
        // Its shadow, blue on the snow, falling to the right.
        const float shadowLength = 40 * along;
        const float sy = foot - (x - px) * 0.08f;
        if (x > px && x < px + shadowLength && std::fabs(y - sy) < 0.6f + along)
            colour = colour * 0.78f + rgb(10, 20, 50) * 0.22f;
    }
    return colour;
}

// --- 5: the midnight sun over the sea ice ----------------------------------
Rgb midnightSun(float x, float y) {
    const float skyStops[] = {0, 50, 96, 112};
    const Rgb skyColours[] = {rgb(40, 22, 70), rgb(150, 50, 80), rgb(240, 120, 60), rgb(255, 190, 90)};
    Rgb colour = gradient(y, skyStops, skyColours, 4);
    const float sunX = 210, sunY = 106;
    // The low sun is flattened by the air near the horizon.
    const float dx = (x - sunX) / aspect, dy = (y - sunY) * 1.25f;
    const float d = std::sqrt(dx * dx + dy * dy);
    colour = colour + rgb(255, 170, 80) * (0.9f * std::exp(-d / 30));
    colour = mix(colour, rgb(255, 236, 170), smoothstep(13.5f, 12.5f, d));
    const float band = fbm(x / 60, y / 4, 191, 4);
    colour = mix(colour, rgb(90, 30, 60),
                 smoothstep(0.6f, 0.8f, band) * smoothstep(30, 50, y) * smoothstep(100, 80, y) * 0.7f);

    const float horizon = 112;
    if (y > horizon) {
        // Sea ice: flat floes between pressure ridges; the sun's path glitters.
        const Ground g = groundAt(x, y, horizon);
        const float depth = g.depth;
        const float u = g.across * 0.1f, v = g.ahead * 0.3f;
        const float floes = fbm(u, v, 193, 4);
        const float ridgeNoise = 1 - std::fabs(2 * fbm(u * 0.6f, v * 0.6f, 197, 3) - 1);
        const float near = smoothstep(2, 25, depth);
        Rgb ice = mix(rgb(120, 80, 140), rgb(250, 180, 140),
                      0.35f + 0.65f * smoothstep(0.35f, 0.65f, floes) * near);
        ice = mix(ice, rgb(255, 226, 196), smoothstep(0.93f, 0.975f, ridgeNoise) * near);
        ice = mix(ice, rgb(70, 44, 110), smoothstep(0.975f, 0.995f, ridgeNoise) * 0.7f * near);
        const float path = std::exp(-std::pow((x - sunX) / (6 + depth * 0.8f), 2.0f));
        ice = ice + rgb(255, 190, 110) * (path * 0.5f);
        if (hashUnit(int(x * 3), int(y * 3), 199) > 0.995f - path * 0.05f) ice = ice + rgb(120, 90, 50);
        ice = mix(ice, rgb(255, 190, 130), smoothstep(horizon + 8, horizon, y) * 0.6f);
        colour = mix(colour, ice, smoothstep(horizon - 0.4f, horizon + 0.4f, y));
    }
    return colour;
}

} // namespace

const char* sceneName(int scene) {
    static const char* const names[6] = {"aurora over the hills", "moonlight on the mountains",
                                         "dawn on the snowfield", "aurora over the frozen lake",
                                         "a winter road by day",  "midnight sun on the sea ice"};
    return names[scene];
}

Canvas renderScene(int scene) {
    using Scene = Rgb (*)(float, float);
    static const Scene scenes[6] = {auroraHills, moonMountains, dawn, frozenLake, brightDay, midnightSun};
    Canvas canvas(size_t(canvasWidth) * canvasHeight);
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx)
                    sum = sum +
                          scenes[scene](float(x) + (float(sx) + 0.5f) / 3, float(y) + (float(sy) + 0.5f) / 3);
            canvas[size_t(y * canvasWidth + x)] = sum * (1.0f / 9);
        }
    return canvas;
}
