/*
 * Reduces a canvas to a palette of at most 256 colours and one palette index per pixel.
 * quantizePicture counts the distinct rounded colours, cuts that list into boxes, and refines the
 * boxes' means in floating point. Only then are the means rounded to bytes, and pixels are matched
 * against the rounded values, so the diffused error is measured from the colours that are stored.
 * mapToColours goes straight to the matching. Refining and matching both search through Nearest,
 * which needs its palette unchanged while it is in use.
 */
#include "tools/make-show/quantize.h"

#include <algorithm>
#include <cmath>

namespace makeshow {

namespace {

// How much an error in each encoded channel counts: alike, since sRGB's
// encoding already spaces its steps about evenly to the eye.
constexpr float weight[3] = {1.0f, 1.0f, 1.0f};

struct Entry {
    uint8_t c[3];
    uint32_t count;
};

// Squared, with no root taken: order is all that matters here, and find compares it with a squared
// green difference.
float distance(const float* a, const float* b) {
    const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return weight[0] * d0 * d0 + weight[1] * d1 * d1 + weight[2] * d2 * d2;
}

// The palette sorted by green, searched outward from the wanted green
// until the green difference alone is worse than the best found.
class Nearest {
  public:
    // Keeps a reference to `colours` and a sorted copy of its greens, so the vector must outlive
    // this object and must not change during the searches.
    explicit Nearest(const std::vector<std::array<float, 3>>& colours) : colours_(colours) {
        order_.resize(colours.size());
        for (size_t i = 0; i < order_.size(); ++i)
            order_[i] = int(i);
        std::stable_sort(order_.begin(), order_.end(),
                         [&](int a, int b) { return colours_[size_t(a)][1] < colours_[size_t(b)][1]; });
        greens_.resize(order_.size());
        for (size_t i = 0; i < order_.size(); ++i)
            greens_[i] = colours_[size_t(order_[i])][1];
    }

    // Walks up and down from the wanted green in turn. With greens 10, 50, 60, a wanted 52 and the
    // other channels equal, it meets 60 first (distance 64), then 50 (distance 4), and stops at
    // 10, whose green alone gives 1764. The result is an index into the unsorted palette, or -1
    // when that is empty.
    int find(const float* want) const {
        const size_t n = order_.size();
        size_t up = size_t(std::lower_bound(greens_.begin(), greens_.end(), want[1]) - greens_.begin());
        // `up` is the next entry to try upward and `down` is one past the next to try downward, so
        // starting both at the same place visits no entry twice.
        size_t down = up;
        int best = -1;
        float bestDistance = 0;
        bool upOpen = up<n, downOpen = down> 0;
        while (upOpen || downOpen) {
            if (upOpen) {
                const float dg = greens_[up] - want[1];
                // Strictly greater, because an entry whose green difference equals the best
                // distance can still tie and win by its lower index.
                if (best >= 0 && weight[1] * dg * dg > bestDistance)
                    upOpen = false;
                else {
                    consider(order_[up], want, &best, &bestDistance);
                    upOpen = ++up < n;
                }
            }
            if (downOpen) {
                const float dg = want[1] - greens_[down - 1];
                if (best >= 0 && weight[1] * dg * dg > bestDistance)
                    downOpen = false;
                else {
                    consider(order_[down - 1], want, &best, &bestDistance);
                    downOpen = --down > 0;
                }
            }
        }
        return best;
    }

  private:
    // Ties go to the lower palette index, whatever order they are met in.
    void consider(int index, const float* want, int* best, float* bestDistance) const {
        const float d = distance(colours_[size_t(index)].data(), want);
        if (*best < 0 || d < *bestDistance || (d == *bestDistance && index < *best)) {
            *best = index;
            *bestDistance = d;
        }
    }

    const std::vector<std::array<float, 3>>& colours_;
    std::vector<int> order_;
    std::vector<float> greens_;
};

// The distinct 8-bit colours of the canvas with their pixel counts.
std::vector<Entry> histogram(const ShowCanvas& canvas) {
    std::vector<uint32_t> packed(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i) {
        const Colour& c = canvas[i];
        // Clamped before rounding so that each channel fits its 8 bits. Packing makes equal
        // colours equal numbers, which the sort then brings together: (1, 2, 3) becomes 66051.
        packed[i] = uint32_t(std::lround(std::clamp(c.r, 0.0f, 255.0f))) << 16 |
                    uint32_t(std::lround(std::clamp(c.g, 0.0f, 255.0f))) << 8 |
                    uint32_t(std::lround(std::clamp(c.b, 0.0f, 255.0f)));
    }
    std::sort(packed.begin(), packed.end());
    std::vector<Entry> entries;
    for (size_t i = 0; i < packed.size(); ++i) {
        if (i > 0 && packed[i] == packed[i - 1]) {
            ++entries.back().count;
            continue;
        }
        entries.push_back({{uint8_t(packed[i] >> 16), uint8_t(packed[i] >> 8), uint8_t(packed[i])}, 1});
    }
    return entries;
}

// A half-open range of the entry list. The boxes never overlap and together cover the list, so
// sorting inside one leaves the others' contents alone.
struct Box {
    size_t begin, end;
    double error; // weighted squared distance of its colours to their mean
};

// Uses the sum of squares less the squared sum over the count, which needs no second pass for the
// mean. Values 10 once and 20 three times in one channel give 1300 - 70 * 70 / 4 = 75. It divides
// by the pixel count, so `n` must be at least 1.
double boxError(const Entry* e, size_t n) {
    double count = 0, sum[3] = {}, squares[3] = {};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const double v = e[i].c[k];
            sum[k] += v * e[i].count;
            squares[k] += v * v * e[i].count;
            // Counted on one channel only, or each pixel would weigh three times.
            if (k == 0) count += e[i].count;
        }
    double error = 0;
    for (int k = 0; k < 3; ++k)
        error += weight[k] * (squares[k] - sum[k] * sum[k] / count);
    return error;
}

// Splits `box` where the two halves' summed error along its widest axis is
// least. False when its colours cannot be told apart.
bool split(std::vector<Entry>& entries, Box& box, Box* upper) {
    Entry* e = entries.data() + box.begin;
    const size_t n = box.end - box.begin;
    if (n < 2) return false;
    int axis = 0;
    double widest = -1;
    for (int k = 0; k < 3; ++k) {
        double count = 0, sum = 0, squares = 0;
        for (size_t i = 0; i < n; ++i) {
            count += e[i].count;
            sum += double(e[i].c[k]) * e[i].count;
            squares += double(e[i].c[k]) * e[i].c[k] * e[i].count;
        }
        // The axis with the greatest summed squared deviation wins, not the one with the greatest
        // range, so a few stray pixels count for little.
        const double spread = weight[k] * (squares - sum * sum / count);
        if (spread > widest) widest = spread, axis = k;
    }
    std::stable_sort(e, e + n, [axis](const Entry& a, const Entry& b) { return a.c[axis] < b.c[axis]; });
    double totalCount = 0, totalSum = 0;
    for (size_t i = 0; i < n; ++i)
        totalCount += e[i].count, totalSum += double(e[i].c[axis]) * e[i].count;
    double count = 0, sum = 0, bestScore = -1;
    // 0 stands for no cut found, as a real cut leaves at least one entry below it.
    size_t cut = 0;
    // Stops before the last entry so that the upper half is never empty and restCount stays above
    // 0.
    for (size_t i = 0; i + 1 < n; ++i) {
        count += e[i].count;
        sum += double(e[i].c[axis]) * e[i].count;
        // Entries with the same value on the axis stay in one half; a cut falls only between two
        // different values.
        if (e[i].c[axis] == e[i + 1].c[axis]) continue;
        // Maximising this minimises the halves' squared error along the axis.
        const double rest = totalSum - sum, restCount = totalCount - count;
        // The total of the squares is the same for every cut, so it can be left out. For 0, 10, 12
        // with one pixel each, cutting after 0 scores 0 + 22 * 22 / 2 = 242 and cutting after 10
        // scores 50 + 144 = 194, so 0 is parted from 10 and 12.
        const double score = sum * sum / count + rest * rest / restCount;
        if (score > bestScore) bestScore = score, cut = i + 1;
    }
    if (cut == 0) return false;
    *upper = {box.begin + cut, box.end, boxError(e + cut, n - cut)};
    // Must follow the filling of `upper`, which still reads the old begin and end.
    box = {box.begin, box.begin + cut, boxError(e, cut)};
    return true;
}

// Cuts the box with the greatest error each time, so entries go where they save most. Reorders
// `entries` as it goes; each box's count-weighted mean becomes one palette colour.
std::vector<std::array<float, 3>> cutPalette(std::vector<Entry>& entries) {
    std::vector<Box> boxes{{0, entries.size(), boxError(entries.data(), entries.size())}};
    while (boxes.size() < 256) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        // No box has any error left to reduce, so a canvas with few distinct colours ends with
        // fewer than 256 entries.
        if (worst->error <= 0) break;
        Box upper{};
        if (!split(entries, *worst, &upper)) {
            // Keeps a box that cannot be split from being picked again, which would loop forever.
            worst->error = 0;
            continue;
        }
        // Comes after the last use of `worst`, since growing the vector can invalidate that
        // iterator.
        boxes.push_back(upper);
    }
    std::vector<std::array<float, 3>> palette;
    for (const Box& box : boxes) {
        double count = 0, sum[3] = {};
        for (size_t i = box.begin; i < box.end; ++i) {
            count += entries[i].count;
            for (int k = 0; k < 3; ++k)
                sum[k] += double(entries[i].c[k]) * entries[i].count;
        }
        palette.push_back({float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)});
    }
    return palette;
}

// Moves every entry to the mean of the colours nearest to it.
void refine(const std::vector<Entry>& entries, std::vector<std::array<float, 3>>& palette, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        // Three channel sums weighted by pixel count, with the count itself in the fourth place.
        std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
        // Built anew each round because the colours have moved since the last. The palette is
        // written only after this round's searches are over.
        const Nearest nearest(palette);
        for (const Entry& e : entries) {
            const float want[3] = {float(e.c[0]), float(e.c[1]), float(e.c[2])};
            auto& sum = sums[size_t(nearest.find(want))];
            for (int k = 0; k < 3; ++k)
                sum[size_t(k)] += double(e.c[k]) * e.count;
            sum[3] += e.count;
        }
        // An entry that attracted no colour keeps its old value, which also avoids dividing by
        // zero.
        for (size_t i = 0; i < palette.size(); ++i)
            if (sums[i][3] > 0)
                for (int k = 0; k < 3; ++k)
                    palette[i][size_t(k)] = float(sums[i][size_t(k)] / sums[i][3]);
    }
}

// Colour i keeps index i, and there must be no more than 256. The indices are sized here because
// mapPixels writes into them without growing them.
PalettePicture withPalette(const std::vector<std::array<float, 3>>& colours) {
    PalettePicture picture;
    for (size_t i = 0; i < colours.size(); ++i)
        for (int k = 0; k < 3; ++k)
            picture.palette[i][size_t(k)] =
                uint8_t(std::lround(std::clamp(colours[i][size_t(k)], 0.0f, 255.0f)));
    picture.indices.assign(size_t(showWidth) * showHeight, 0);
    return picture;
}

// Serpentine Floyd-Steinberg at `strength` (0: plain nearest colours).
void mapPixels(const ShowCanvas& canvas, const std::vector<std::array<float, 3>>& colours, float strength,
               PalettePicture* picture) {
    const Nearest nearest(colours);
    // A copy that gathers the diffused error, so the canvas itself stays as it was.
    std::vector<std::array<float, 3>> work(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i)
        work[i] = {canvas[i].r, canvas[i].g, canvas[i].b};
    for (int y = 0; y < showHeight; ++y) {
        const bool leftward = (y & 1) != 0;
        const int ahead = leftward ? -1 : 1;
        for (int step = 0; step < showWidth; ++step) {
            // Odd rows run from right to left, starting at the last column, so the error does not
            // drift to one side throughout.
            const int x = leftward ? showWidth - 1 - step : step;
            const size_t at = size_t(y) * showWidth + size_t(x);
            // Gathered error can push a value out of range. The error passed on is measured from
            // the clamped value, so the excess is dropped instead of building up.
            float want[3];
            for (int k = 0; k < 3; ++k)
                want[k] = std::clamp(work[at][size_t(k)], 0.0f, 255.0f);
            const int best = nearest.find(want);
            picture->indices[at] = uint8_t(best);
            if (strength == 0) continue;
            float error[3];
            for (int k = 0; k < 3; ++k)
                error[k] = (want[k] - colours[size_t(best)][size_t(k)]) * strength;
            auto spread = [&](int dx, int dy, float share) {
                const int nx = x + dx, ny = y + dy;
                // Shares that would fall off the sides or the bottom are dropped, not given to
                // other pixels.
                if (nx < 0 || nx >= showWidth || ny >= showHeight) return;
                auto& target = work[size_t(ny) * showWidth + size_t(nx)];
                for (int k = 0; k < 3; ++k)
                    target[size_t(k)] += error[k] * share;
            };
            // The four shares add up to 1 and go only to pixels not yet mapped, which is why they
            // are mirrored with the direction. Wanting 100 and getting 90 at strength 0.7 leaves
            // an error of 7, of which the next pixel takes 3.0625.
            spread(ahead, 0, 7.0f / 16);
            spread(-ahead, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(ahead, 1, 1.0f / 16);
        }
    }
}

// Takes only the first `used` entries, so the black filler after them can never be chosen for a
// pixel.
std::vector<std::array<float, 3>> asFloats(const PalettePicture& picture, size_t used) {
    std::vector<std::array<float, 3>> colours(used);
    for (size_t i = 0; i < used; ++i)
        colours[i] = {float(picture.palette[i][0]), float(picture.palette[i][1]),
                      float(picture.palette[i][2])};
    return colours;
}

} // namespace

PalettePicture quantizePicture(const ShowCanvas& canvas, bool diffuse) {
    std::vector<Entry> entries = histogram(canvas);
    std::vector<std::array<float, 3>> colours = cutPalette(entries);
    refine(entries, colours, 6);
    PalettePicture picture = withPalette(colours);
    // Diffusion at 70 %: smooth gradients, without the grain (and the loss
    // of fidelity in busy parts) that the full error would bring.
    mapPixels(canvas, asFloats(picture, colours.size()), diffuse ? 0.7f : 0.0f, &picture);
    return picture;
}

// The colours keep their order, so an index in the picture is a position in `colours`; those past
// the first 256 are ignored.
PalettePicture mapToColours(const ShowCanvas& canvas, const std::vector<Rgb8>& colours) {
    PalettePicture picture;
    for (size_t i = 0; i < colours.size() && i < 256; ++i)
        picture.palette[i] = colours[i];
    picture.indices.assign(size_t(showWidth) * showHeight, 0);
    mapPixels(canvas, asFloats(picture, std::min<size_t>(colours.size(), 256)), 0.0f, &picture);
    return picture;
}

} // namespace makeshow
