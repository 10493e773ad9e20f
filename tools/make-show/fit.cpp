#include "tools/make-show/fit.h"

#include <algorithm>

namespace makeshow {

namespace {

// The source pixels one show pixel covers along one axis, with the length
// of each that lies under it, divided by the show pixel's whole length (so
// a part outside the source counts as transparent). Every pixel but the
// first and the last lies wholly under it: three weights say it all, for
// a span of any length.
struct Span {
    int first = 0;
    int count = 0;
    float firstWeight = 0, innerWeight = 0, lastWeight = 0;

    float weight(int k) const { return k == 0 ? firstWeight : k == count - 1 ? lastWeight : innerWeight; }
};

// Show pixel i covers source coordinates offset + i * step to
// offset + (i + 1) * step.
std::vector<Span> spans(int count, int sourceSize, double offset, double step) {
    std::vector<Span> result(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double from = offset + i * step, to = offset + (i + 1) * step;
        const int first = std::max(0, int(from)), last = std::min(sourceSize - 1, int(to - 1e-9));
        auto weight = [&](int s) {
            const double covered = std::min(to, double(s + 1)) - std::max(from, double(s));
            return float(std::max(0.0, covered) / step);
        };
        Span& span = result[size_t(i)];
        span.first = first;
        span.count = std::max(0, last - first + 1);
        if (span.count == 0) continue;
        span.firstWeight = weight(first);
        span.lastWeight = weight(last);
        span.innerWeight = span.count > 2 ? weight(first + 1) : 0;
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

Premultiplied premultiplied(const uint8_t* rgba) {
    const float a = rgba[3] / 255.0f;
    return {linearOf(rgba[0]) * a, linearOf(rgba[1]) * a, linearOf(rgba[2]) * a, a};
}

// One source row of RGBA bytes to 320 columns of premultiplied linear
// light. Only the pixels under a column are read: each once when the row
// is narrowed, each for every column over it when it is widened.
void resampleRow(const uint8_t* in, const std::vector<Span>& across, std::vector<Premultiplied>& columns) {
    for (size_t x = 0; x < columns.size(); ++x) {
        const Span& span = across[x];
        Premultiplied sum;
        for (int k = 0; k < span.count; ++k)
            add(sum, premultiplied(in + size_t(span.first + k) * 4), span.weight(k));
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

    // Each show row sums the source rows under it, each brought to 320
    // columns. The rows under consecutive show rows follow one another (a
    // row under two show rows is the last of one and the first of the
    // next), so keeping the last row brought to 320 columns brings each
    // source row there once: a few rows of memory, whatever the source's size.
    std::vector<Premultiplied> columns(showWidth), sum(showWidth);
    int64_t columnsRow = -1; // the source row in `columns`
    const float back[3] = {linearOf(background[0]), linearOf(background[1]), linearOf(background[2])};
    FittedPicture fitted;
    fitted.pixels.resize(size_t(showWidth) * showHeight);
    for (int y = 0; y < showHeight; ++y) {
        const Span& span = down[size_t(y)];
        std::fill(sum.begin(), sum.end(), Premultiplied{});
        for (int k = 0; k < span.count; ++k) {
            const int64_t row = int64_t(span.first) + k;
            if (row != columnsRow) {
                resampleRow(&image.rgba[size_t(row) * size_t(w) * 4], across, columns);
                columnsRow = row;
            }
            for (int x = 0; x < showWidth; ++x)
                add(sum[size_t(x)], columns[size_t(x)], span.weight(k));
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
