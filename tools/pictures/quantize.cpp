// Cuts a rendered scene down to its own 256-colour palette.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/pictures/canvas.h"

namespace {

// A set of pixels, one entry per pixel with repeats kept, so a colour that covers much of the
// scene weighs more in the error, the median and the mean.
struct Box {
    std::vector<std::array<uint8_t, 3>> colours;
    double error = 0; // summed squared distance to the mean, over the axis of most spread
    int axis = 0;
};

// Clamping first keeps the rounded value in 0..255, so the cast can't wrap; 0.5 becomes 127.5 and
// rounds to 128.
uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f));
}

void measure(Box& box) {
    double sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    for (const auto& c : box.colours)
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            squares[k] += double(c[k]) * c[k];
        }
    const double n = double(box.colours.size());
    // Starts below any real spread, so a box of one colour ends with error 0 on axis 0.
    box.error = -1;
    for (int k = 0; k < 3; ++k) {
        // The sum of squared distances to the mean, without a second pass: values 10 and 20 give
        // 500 - 900 / 2 = 50, which is 25 + 25.
        const double spread = squares[k] - sum[k] * sum[k] / n;
        if (spread > box.error) {
            box.error = spread;
            box.axis = k;
        }
    }
}

std::array<uint8_t, 3> meanColour(const Box& box) {
    double sum[3] = {0, 0, 0};
    for (const auto& c : box.colours)
        for (int k = 0; k < 3; ++k)
            sum[k] += c[k];
    std::array<uint8_t, 3> mean{};
    for (int k = 0; k < 3; ++k)
        mean[k] = uint8_t(std::lround(sum[k] / double(box.colours.size())));
    return mean;
}

} // namespace

// Median cut builds the palette, then error diffusion maps each pixel to it. The canvas must hold
// canvasWidth * canvasHeight colours, because the diffusion loops index by those constants.
IndexedPicture quantize(const Canvas& canvas) {
    std::vector<Box> boxes(1);
    for (const Rgb& c : canvas)
        boxes[0].colours.push_back({toByte(c.r), toByte(c.g), toByte(c.b)});
    measure(boxes[0]);
    // Split the box with the largest error at the median of its widest axis.
    while (boxes.size() < 256) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        // No box has any spread left, so a scene with few colours ends with fewer than 256 boxes.
        if (worst->error <= 0) break;
        Box& box = *worst;
        const int axis = box.axis;
        std::sort(box.colours.begin(), box.colours.end(),
                  [axis](const auto& a, const auto& b) { return a[axis] < b[axis]; });
        // Keep equal values together so that both halves really shrink.
        const auto& c = box.colours;
        // Moves the cut down to where the value changes, or up if that reaches the start: 1 5 5 5
        // 9 is cut after the 1, while 5 5 5 9 is cut after the third 5.
        size_t half = c.size() / 2;
        while (half > 0 && c[half - 1][axis] == c[half][axis])
            --half;
        if (half == 0) {
            half = c.size() / 2;
            while (half < c.size() && c[half - 1][axis] == c[half][axis])
                ++half;
        }
        if (half == 0 || half == c.size()) {
            // Without the zero, this box would be picked again for ever.
            box.error = 0;
            continue;
        }
        Box upper;
        upper.colours.assign(box.colours.begin() + long(half), box.colours.end());
        box.colours.resize(half);
        measure(box);
        measure(upper);
        // Comes last because growing the vector may move its elements, leaving `box` and `c`
        // dangling.
        boxes.push_back(std::move(upper));
    }

    IndexedPicture picture{};
    for (size_t i = 0; i < boxes.size(); ++i)
        picture.palette[i] = meanColour(boxes[i]);
    const size_t used = boxes.size();

    // Floyd-Steinberg at four fifths strength, serpentine: smooth skies
    // without a visible grain once the picture is stretched over a screen.
    std::vector<Rgb> work(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i)
        work[i] = {clamp01(canvas[i].r) * 255, clamp01(canvas[i].g) * 255, clamp01(canvas[i].b) * 255};
    picture.pixels.assign(canvas.size(), 0);
    constexpr float strength = 0.8f;
    for (int y = 0; y < canvasHeight; ++y) {
        const bool leftward = (y & 1) != 0;
        for (int step = 0; step < canvasWidth; ++step) {
            const int x = leftward ? canvasWidth - 1 - step : step;
            const Rgb want = work[size_t(y * canvasWidth + x)];
            size_t best = 0;
            float bestDistance = 1e30f;
            for (size_t i = 0; i < used; ++i) {
                const float dr = want.r - picture.palette[i][0], dg = want.g - picture.palette[i][1],
                            db = want.b - picture.palette[i][2];
                // Green errors count most and blue least, unlike the equal channels of the box
                // splitting; on a tie the lower index stays.
                const float distance = 0.30f * dr * dr + 0.59f * dg * dg + 0.11f * db * db;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = i;
                }
            }
            picture.pixels[size_t(y * canvasWidth + x)] = uint8_t(best);
            // A red of 110 matched to 100 passes on 8 of its 10: 3.5 ahead, then 1.5, 2.5 and 0.5
            // to the row below.
            const Rgb error = Rgb{want.r - picture.palette[best][0], want.g - picture.palette[best][1],
                                  want.b - picture.palette[best][2]} *
                              strength;
            const int ahead = leftward ? -1 : 1;
            auto spread = [&](int dx, int dy, float weight) {
                const int nx = x + dx, ny = y + dy;
                // Error that would leave the picture is dropped; `dy` is 0 or 1, so no row above
                // is possible.
                if (nx < 0 || nx >= canvasWidth || ny >= canvasHeight) return;
                Rgb& target = work[size_t(ny * canvasWidth + nx)];
                target = target + error * weight;
            };
            // All four targets are still unvisited, which is why `ahead` must follow the row's
            // direction.
            spread(ahead, 0, 7.0f / 16);
            spread(-ahead, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(ahead, 1, 1.0f / 16);
        }
    }
    return picture;
}
