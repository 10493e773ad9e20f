/*
 * Computes each instrument as a vector of doubles at no fixed level, which toFrames then scales
 * and rounds to 16 bits. Drums are written frame by frame from sines, seeded noise and exponential
 * decays, while the looped waves come from one additive routine that sums sine partials. Loops
 * join without a click because each partial completes a whole number of cycles in the buffer. No
 * state outlives a call, so a sound depends only on its arguments and the constants here.
 */
#include "tools/song/synth.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr double pi = 3.14159265358979323846;

double seconds(size_t frame) {
    return static_cast<double>(frame) / sampleRate;
}

// A one-pole low-pass over `wave`, coefficient 0..1 (1 passes everything).
void lowPass(std::vector<double>& wave, double coefficient) {
    // Filters in place from silence. With coefficient 0.55, a steady input of 1 gives 0.55, then
    // 0.7975, closing in on 1.
    double state = 0.0;
    for (double& x : wave) {
        state += coefficient * (x - state);
        x = state;
    }
}

// Sum of harmonics 1..harmonics over `length` frames with `cyclesInLength`
// cycles; amplitude of partial n from `amplitude(n)`.
template <typename Amplitude>
std::vector<double> additive(size_t length, int cyclesInLength, int harmonics, Amplitude amplitude) {
    std::vector<double> wave(length, 0.0);
    for (int n = 1; n <= harmonics; ++n) {
        const double a = amplitude(n);
        if (a == 0.0) continue;
        // Phase step per frame. With length 128, one cycle and n = 1 it is 2 pi / 128, so frame
        // 128 would equal frame 0 and the loop is seamless.
        const double w = 2.0 * pi * n * cyclesInLength / static_cast<double>(length);
        for (size_t i = 0; i < length; ++i)
            wave[i] += a * std::sin(w * static_cast<double>(i));
    }
    return wave;
}

} // namespace

// The seed must not be 0: xorshift maps 0 to itself, and each value would then be -1.
double Noise::next() {
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
}

std::vector<int16_t> toFrames(const std::vector<double>& wave, double peak) {
    double largest = 0.0;
    for (double x : wave)
        largest = std::max(largest, std::fabs(x));
    // A silent or empty wave gets scale 0, which avoids dividing by zero. A peak above 1 would no
    // longer fit int16_t.
    const double scale = largest > 0.0 ? peak * 32767.0 / largest : 0.0;
    std::vector<int16_t> frames(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        frames[i] = static_cast<int16_t>(std::lround(wave[i] * scale));
    return frames;
}

std::vector<double> kick() {
    // A sine falling from 160 Hz to 45 Hz, with a short click of noise.
    const size_t length = static_cast<size_t>(0.45 * sampleRate);
    std::vector<double> wave(length);
    Noise noise(0x4b1c);
    double phase = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double t = seconds(i);
        const double frequency = 45.0 + 115.0 * std::exp(-t / 0.035);
        // The phase is summed step by step because the frequency changes: it is 160 Hz at the
        // start and about 87 Hz after 35 ms. Computing sin(2 pi f t) from the current frequency
        // would give the wrong pitch.
        phase += 2.0 * pi * frequency / sampleRate;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double click = noise.next() * 0.3 * std::exp(-t / 0.003);
        // tanh rounds off the loud start and keeps the result within -1..1.
        wave[i] = std::tanh(1.6 * (body + click));
    }
    return wave;
}

std::vector<double> snare() {
    const size_t length = static_cast<size_t>(0.3 * sampleRate);
    std::vector<double> wave(length);
    Noise noise(0x5a4e);
    std::vector<double> rattle(length);
    for (double& x : rattle)
        x = noise.next();
    // The noise is filtered before its decay is applied, so the filter does not smear the
    // envelope.
    lowPass(rattle, 0.55);
    for (size_t i = 0; i < length; ++i) {
        const double t = seconds(i);
        const double tone = std::sin(2.0 * pi * 185.0 * t) * std::exp(-t / 0.05) +
                            0.5 * std::sin(2.0 * pi * 330.0 * t) * std::exp(-t / 0.03);
        wave[i] = 0.7 * tone + rattle[i] * std::exp(-t / 0.075);
    }
    return wave;
}

namespace {

// Noise with its low end removed: the difference of successive values.
std::vector<double> hiss(size_t length, uint32_t seed) {
    Noise noise(seed);
    std::vector<double> wave(length);
    double previous = 0.0;
    for (double& x : wave) {
        const double n = noise.next();
        // The first value is taken against 0. Differences can reach nearly 2 either way, which
        // toFrames scales down.
        x = n - previous;
        previous = n;
    }
    return wave;
}

std::vector<double> decayingHiss(double length, double decay, uint32_t seed) {
    std::vector<double> wave = hiss(static_cast<size_t>(length * sampleRate), seed);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] *= std::exp(-seconds(i) / decay);
    return wave;
}

} // namespace

std::vector<double> closedHat() {
    return decayingHiss(0.08, 0.015, 0x4a7);
}

std::vector<double> openHat() {
    return decayingHiss(0.4, 0.09, 0x0e4a7);
}

std::vector<double> crash() {
    std::vector<double> wave = hiss(static_cast<size_t>(1.8 * sampleRate), 0xc2a5);
    lowPass(wave, 0.8);
    for (size_t i = 0; i < wave.size(); ++i) {
        const double t = seconds(i);
        // A 4 ms ramp, about 134 frames, lifts the crash from zero so that it does not start with
        // a jump.
        const double attack = std::min(1.0, t / 0.004);
        wave[i] *= attack * std::exp(-t / 0.5);
    }
    return wave;
}

std::vector<double> saw(int harmonics) {
    // Below 64 harmonics, each partial stays under half the sample rate in a 128-frame cycle;
    // higher ones would fold back.
    return additive(cycleFrames, 1, harmonics, [](int n) { return 1.0 / n; });
}

std::vector<double> pulse(double duty, int harmonics) {
    // The duty shapes the spectrum: at 0.25 every fourth partial vanishes, but for rounding.
    return additive(cycleFrames, 1, harmonics, [duty](int n) { return std::sin(pi * n * duty) / n; });
}

std::vector<double> pluckWave() {
    return additive(cycleFrames, 1, 9, [](int n) {
        if (n == 2) return 0.25;
        return n % 2 == 1 ? 1.0 / (n * n) : 0.0;
    });
}

std::vector<double> detunedSaws(int harmonics) {
    constexpr int cycles = 128;
    const size_t length = static_cast<size_t>(cycleFrames) * cycles;
    std::vector<double> wave(length, 0.0);
    for (int voice = -1; voice <= 1; ++voice) {
        // Each voice has a whole number of cycles in the shared 16384 frames, so the detuned sum
        // still loops cleanly.
        const std::vector<double> part =
            additive(length, cycles + voice, harmonics, [](int n) { return 1.0 / n; });
        for (size_t i = 0; i < length; ++i)
            wave[i] += part[i];
    }
    return wave;
}

} // namespace synth
