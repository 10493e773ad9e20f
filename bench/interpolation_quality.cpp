// How clean each interpolation is: a sine sweep sample, played one note at
// a time at pitches below and above the one it was made for, and the
// energy of the output outside the one tone it should hold (noise,
// aliases, images), in dB below that tone. bench/interpolation/run.sh
// renders the songs with xmrender and the two peers and analyses each.
//
//   bench_interpolation song OUT.xm NOTE   the sweep song: one note (1..96)
//   bench_interpolation step NOTE          the frames of the sample a frame of output moves by
//   bench_interpolation frames NOTE        the output frames the note sounds for
//   bench_interpolation analyse RAW NOTE   noise and aliasing of a render, in dB
//
// The sample: 2^18 frames of a sine whose frequency rises evenly from
// 0.001 to 0.45 cycles a frame (90 % of its Nyquist frequency), at half
// full scale; tuned (relative note and finetune) so that C-4 (note 49)
// plays it at very nearly one frame per output frame at 44,100 Hz.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/xmwriter/xmwriter.h"

namespace {

constexpr int sweepFrames = 1 << 18;
constexpr double sweepLow = 0.001, sweepHigh = 0.45;
constexpr int relativeNote = 28, finetune = 99; // C-4 at about 44,100 Hz
constexpr int window = 2048, hop = 1024;

double sweepFrequency(double frame) {
    return sweepLow + (sweepHigh - sweepLow) * frame / sweepFrames;
}

std::vector<int16_t> sweep() {
    std::vector<int16_t> frames(sweepFrames);
    for (int i = 0; i < sweepFrames; ++i) {
        // The phase of a linear chirp: the integral of its frequency.
        const double phase =
            sweepLow * i + (sweepHigh - sweepLow) * 0.5 * i * (static_cast<double>(i) / sweepFrames);
        frames[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * M_PI * phase)));
    }
    return frames;
}

// The linear table's frequency of a note with the sample's tuning, as a step
// at 44,100 Hz.
double stepOf(int note) {
    const double semitones = note - 1 + relativeNote - 48 + finetune / 128.0;
    return 8363.0 * std::pow(2.0, semitones / 12.0) / 44100.0;
}

int soundingFrames(int note) {
    return static_cast<int>(sweepFrames / stepOf(note));
}

int writeSong(const char* path, int note) {
    xm::Module m;
    m.channels = 1;
    m.speed = 31;
    m.bpm = 32;
    m.orders = {0, 1};
    m.pattern(0).rows = 64;
    m.pattern(0).cell(0, 0) = {static_cast<uint8_t>(note), 1};
    m.pattern(1).rows = 64;
    xm::Instrument& instrument = m.instrument(1);
    xm::Sample& s = instrument.addSample();
    s.bits = 16;
    s.frames = sweep();
    s.relativeNote = relativeNote;
    s.finetune = finetune;
    s.name = "sweep";
    return xm::writeFile(path, m.bytes()) ? 0 : 1;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Power per bin (0 .. window/2) of the left channel from `first`, through a
// Blackman-Harris window (side lobes 92 dB down, the main lobe 4 bins either
// side).
std::vector<double> spectrum(const std::vector<int16_t>& pcm, size_t first) {
    std::vector<std::complex<double>> a(window);
    for (int i = 0; i < window; ++i) {
        const double x = 2.0 * M_PI * i / (window - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * pcm[2 * (first + i)];
    }
    fft(a);
    std::vector<double> power(window / 2 + 1);
    for (int k = 0; k <= window / 2; ++k)
        power[k] = std::norm(a[k]);
    return power;
}

// Over the windows where the note sounds: the tone is the band of bins the
// sweep crosses within the window (its frequency rises by `sweep` bins
// from the window's start to its end) and the main lobe's 4 bins and 2 more
// either side, placed where it holds the most energy within 20 bins of
// where it should lie (renderers may start the note a little apart); all
// else is noise. Where the tone should lie above the output's Nyquist
// frequency (the note pitched up), nothing should sound: every bin is
// noise. Windows near the Nyquist frequency, where the filters'
// transitions lie, are left out.
int analyse(const char* path, int note) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return std::fprintf(stderr, "bench_interpolation: cannot read %s\n", path), 1;
    std::vector<int16_t> pcm;
    int16_t buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, sizeof buffer[0], 8192, f)) > 0)
        pcm.insert(pcm.end(), buffer, buffer + n);
    std::fclose(f);
    const double step = stepOf(note);
    const size_t sounding = static_cast<size_t>(soundingFrames(note));
    if (pcm.size() / 2 < sounding) return std::fprintf(stderr, "bench_interpolation: %s is short\n", path), 1;
    double tone = 0.0, noise = 0.0;
    for (size_t first = hop; first + window + hop < sounding; first += hop) {
        const double expected = sweepFrequency((first + window / 2) * step) * step; // cycles an output frame
        if (expected > 0.42 && expected < 0.58) continue;
        const std::vector<double> power = spectrum(pcm, first);
        const int half = 6 + static_cast<int>(std::ceil(0.5 * (sweepHigh - sweepLow) / sweepFrames * step *
                                                        step * window * window));
        int centre = -1;
        if (expected < 0.5) {
            double best = -1.0;
            const int guess = static_cast<int>(expected * window);
            for (int c = guess - 20; c <= guess + 20; ++c) {
                double sum = 0.0;
                for (int k = std::max(1, c - half); k <= std::min(window / 2, c + half); ++k)
                    sum += power[k];
                if (sum > best) best = sum, centre = c;
            }
        }
        for (int k = 1; k <= window / 2; ++k) // bin 0: any DC offset is no alias
            (centre >= 0 && std::abs(k - centre) <= half ? tone : noise) += power[k];
    }
    if (!(tone > 0.0)) return std::fprintf(stderr, "bench_interpolation: no tone in %s\n", path), 1;
    std::printf("%.1f\n", 10.0 * std::log10(noise / tone));
    return 0;
}

int wholeNote(const char* text) {
    const int note = std::atoi(text);
    return note >= 1 && note <= 96 ? note : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "song" && argc == 4 && wholeNote(argv[3])) return writeSong(argv[2], wholeNote(argv[3]));
    if (command == "step" && argc == 3 && wholeNote(argv[2]))
        return std::printf("%.4f\n", stepOf(wholeNote(argv[2]))), 0;
    if (command == "frames" && argc == 3 && wholeNote(argv[2]))
        return std::printf("%d\n", soundingFrames(wholeNote(argv[2]))), 0;
    if (command == "analyse" && argc == 4 && wholeNote(argv[3])) return analyse(argv[2], wholeNote(argv[3]));
    std::fprintf(
        stderr, "usage: bench_interpolation song OUT.xm NOTE | step NOTE | frames NOTE | analyse RAW NOTE\n");
    return 2;
}
