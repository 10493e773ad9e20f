// Samples laid out as the loader leaves them, and a clean voice table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/loader/song.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"

using namespace tundra;

// The mixer the tests drive (large: not on the stack).
inline Mixer testMixer;

// Lays out a sample in `storage` (frames + 16 of them): 8 zero frames before
// data[0], the frames, the guard frame at the loop end and zero room up to 8
// frames after the last frame.
inline Sample layOutSample(int16_t* storage, const std::vector<int16_t>& frames, uint8_t loopMode,
                           uint32_t loopStart, uint32_t loopLength) {
    std::fill(storage, storage + frames.size() + 16, int16_t{0});
    std::copy(frames.begin(), frames.end(), storage + 8);
    Sample sample{};
    sample.data = frames.empty() ? nullptr : storage + 8;
    sample.length = static_cast<uint32_t>(frames.size());
    sample.loopMode = loopMode;
    if (loopMode == 2 || loopMode == 4) {
        sample.loopStart = loopStart;
        sample.loopLength = loopLength;
        const uint32_t loopEnd = loopStart + loopLength;
        sample.data[loopEnd] = loopMode == 2 ? sample.data[loopStart] : sample.data[loopEnd - 1];
    } else {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
    }
    sample.bits = 16;
    return sample;
}

// A sample in storage sized exactly, so that the sanitizer build catches any
// read beyond it.
struct TestSample {
    std::vector<int16_t> storage;
    Sample sample{};

    TestSample(const std::vector<int16_t>& frames, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength)
        : storage(frames.size() + 16, 0) {
        sample = layOutSample(storage.data(), frames, loopMode, loopStart, loopLength);
    }

    static TestSample unlooped(const std::vector<int16_t>& frames) { return TestSample(frames, 1, 0, 0); }
};

// Frames whose value is their own index, so that every read can be told apart.
inline std::vector<int16_t> rampFrames(int count, int scale = 1) {
    std::vector<int16_t> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        frames[static_cast<size_t>(i)] = static_cast<int16_t>(i * scale);
    return frames;
}

inline FramePosition framePosition(int32_t integer, uint32_t fraction = 0) {
    return FramePosition{fraction, integer};
}

inline int64_t fixedOf(FramePosition p) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(p.integer)) << 32) | p.fraction);
}

// The state playback starts from: all voices idle, step 1.0, no ramp.
inline void resetVoices() {
    std::memset(testMixer.voices, 0, sizeof testMixer.voices);
    for (int i = 0; i < voiceCount; ++i) {
        testMixer.voices[i].index = i;
        testMixer.voices[i].step = framePosition(1);
    }
    testMixer.rampLength = 128;
    testMixer.rampLengthInv = 1.0f / 128.0f;
}

// A note start as the voice update makes it: ramping up from silence.
inline Voice& startVoice(int index, const Sample& sample, FramePosition position, FramePosition step,
                         int32_t gainLeft, int32_t gainRight) {
    Voice& v = testMixer.voices[index];
    v.sample = &sample;
    v.position = position;
    v.step = step;
    v.direction = 1;
    v.gainLeft = gainLeft;
    v.gainRight = gainRight;
    v.currentGainLeft = 0;
    v.currentGainRight = 0;
    v.rampRemaining = 0;
    return v;
}

// The same voice once its ramp is over: gains applied exactly.
inline Voice& steadyVoice(int index, const Sample& sample, FramePosition position, FramePosition step,
                          int32_t gainLeft, int32_t gainRight) {
    Voice& v = startVoice(index, sample, position, step, gainLeft, gainRight);
    v.rampTargetLeft = gainLeft;
    v.rampTargetRight = gainRight;
    v.currentGainLeft = gainLeft * 256;
    v.currentGainRight = gainRight * 256;
    return v;
}

// A float rounding that the optimiser may not drop: g++ 12 was seen to lose a
// pair of double -> float -> double roundings when it vectorised them.
inline float toFloat(double x) {
    float rounded = static_cast<float>(x);
    asm("" : "+m"(rounded));
    return rounded;
}

// The float gain of a steady voice: gain x (1/255), 1/255 a float constant.
inline double steadyGain(int32_t gain) {
    return toFloat(static_cast<double>(gain) * static_cast<double>(0.003921569f));
}

// What one frame adds to a cleared output: v x g, rounded to float.
inline float contribution(double value, double gain) {
    return static_cast<float>(0.0 + value * gain);
}

// The names of the kernels built into this library, for tests that run each
// (and skip one this CPU cannot run).
inline std::vector<std::string> builtInKernelNames() {
    std::vector<std::string> names;
    for (int i = 0; i < mixerKernelCount(); ++i)
        names.emplace_back(mixerKernel(i).name);
    return names;
}

// A kernel's name as a test's name, which takes letters, digits and '_' only.
inline std::string testNameOf(std::string name) {
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}
