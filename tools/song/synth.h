// Instruments for the generated songs, synthesised in code. Every sample is
// 16-bit mono PCM at `sampleRate`, which the player reaches with a relative
// note of +24 on note C-4; pitched waves hold whole 128-frame cycles, so C-4
// sounds at sampleRate / 128 (about 261.3 Hz).
#pragma once

#include <cstdint>
#include <vector>

namespace synth {

inline constexpr double sampleRate = 33452.0; // 8363 Hz x 4: C-4 two octaves up
inline constexpr int cycleFrames = 128;       // one cycle of C-4 at sampleRate
inline constexpr int8_t relativeNote = 24;

// Deterministic noise: the same song on every machine and every run.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state(seed) {}
    double next(); // -1..1
  private:
    uint32_t state;
};

// Scales `wave` so its largest magnitude is `peak` (0..1 of full scale) and
// rounds it to 16-bit frames.
std::vector<int16_t> toFrames(const std::vector<double>& wave, double peak);

// Unlooped one-shots, played at C-4.
std::vector<double> kick();
std::vector<double> snare();
std::vector<double> closedHat();
std::vector<double> openHat();
std::vector<double> crash();

// Looped waves: `cycles` cycles of 128 frames (loop the whole sample).
// A band-limited sawtooth of `harmonics` partials.
std::vector<double> saw(int harmonics);
// A pulse of the given duty (0..1), band-limited.
std::vector<double> pulse(double duty, int harmonics);
// Soft triangle-like wave for plucks: odd partials falling with 1/n^2, plus a
// little second harmonic for body.
std::vector<double> pluckWave();
// Three sawtooths of 127, 128 and 129 cycles over 128 x 128 frames: a loop
// in which the detuned voices beat slowly (about 2 Hz at C-4), for pads.
std::vector<double> detunedSaws(int harmonics);

} // namespace synth
