#include "tools/make-show/fit.h"

#include <algorithm>

namespace makeshow {

namespace {

// The source pixels one show pixel covers along one axis, with the length
// of each that lies under it, divided by the show pixel's whole length (so
// a part outside the source counts as transparent).
struct Span {
    int first = 0;
    std::vector<float> weights;
};

// Show pixel i covers source coordinates offset + i * step to
// offset + (i + 1) * step.
std::vector<Span> spans(int count, int sourceSize, double offset, double step) {
    std::vector<Span> result(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double from = offset + i * step, to = offset + (i + 1) * step;
        const int first = std::max(0, int(from)), last = std::min(sourceSize - 1, int(to - 1e-9));
        Span& span = result[size_t(i)];
        span.first = first;
        for (int s = first; s <= last; ++s) {
            const double covered = std::min(to, double(s + 1)) - std::max(from, double(s));
            span.weights.push_back(float(std::max(0.0, covered) / step));
        }
    }
    return result;
}

struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0; // linear light times alpha, and alpha
};

void add(Premultiplied& sum, const Premultiplied& p, float weight) {
    sum.r += p.r * weight;
    sum.g += p.g * weight;
    sum.b += p.b * weight;
    sum.a += p.a * weight;
}

// One source row of RGBA bytes to 320 columns of premultiplied linear light.
void resampleRow(const uint8_t* in, const std::vector<Span>& across, std::vector<Premultiplied>& source,
                 std::vector<Premultiplied>& columns) {
    for (size_t x = 0; x < source.size(); ++x) {
        const float a = in[x * 4 + 3] / 255.0f;
        source[x] = {linearOf(in[x * 4]) * a, linearOf(in[x * 4 + 1]) * a, linearOf(in[x * 4 + 2]) * a, a};
    }
    for (size_t x = 0; x < columns.size(); ++x) {
        const Span& span = across[x];
        Premultiplied sum;
        for (size_t k = 0; k < span.weights.size(); ++k)
            add(sum, source[size_t(span.first) + k], span.weights[k]);
        columns[x] = sum;
    }
}

} // namespace

FittedPicture fitPicture(const tundra::DecodedImage& image, Fit fit, Rgb8 background) {
    const int w = image.width, h = image.height;
    double stepX = double(w) / showWidth, stepY = double(h) / showHeight;
    if (fit != Fit::stretch) {
        const double step = fit == Fit::cover ? std::min(stepX, stepY) : std::max(stepX, stepY);
        stepX = stepY = step;
    }
    const std::vector<Span> across = spans(showWidth, w, (w - showWidth * stepX) / 2, stepX);
    const std::vector<Span> down = spans(showHeight, h, (h - showHeight * stepY) / 2, stepY);

    // Each show row sums the source rows under it, each first brought to
    // 320 columns; no buffer grows with the source's height.
    std::vector<Premultiplied> source(static_cast<size_t>(w)), columns(showWidth), sum(showWidth);
    const float back[3] = {linearOf(background[0]), linearOf(background[1]), linearOf(background[2])};
    FittedPicture fitted;
    fitted.pixels.resize(size_t(showWidth) * showHeight);
    for (int y = 0; y < showHeight; ++y) {
        const Span& span = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), Premultiplied{});
        for (size_t k = 0; k < span.weights.size(); ++k) {
            resampleRow(&image.rgba[(size_t(span.first) + k) * size_t(w) * 4], across, source, columns);
            for (int x = 0; x < showWidth; ++x)
                add(sum[size_t(x)], columns[size_t(x)], span.weights[k]);
        }
        for (int x = 0; x < showWidth; ++x) {
            const Premultiplied& p = sum[size_t(x)];
            const float through = std::max(0.0f, 1.0f - p.a);
            if (through > 1.0f / 1024) fitted.showsBackground = true;
            fitted.pixels[size_t(y) * showWidth + size_t(x)] = {encodedOf(p.r + back[0] * through),
                                                                encodedOf(p.g + back[1] * through),
                                                                encodedOf(p.b + back[2] * through)};
        }
    }
    return fitted;
}

} // namespace makeshow
