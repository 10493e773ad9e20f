// Songs and helpers shared by the output tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "player/context.h"
#include "player/loader/song.h"

using namespace tundra;

// The default context behind the original functions, and its live state.
inline Player& player() {
    return defaultPlayer();
}
inline LiveState& live() {
    return defaultPlayer().live;
}
// Hands the default context the manual-clock device, or the system's.
void useManualDevice();
void useSystemDevice();

// Sizes at 44,100 Hz.
inline constexpr int32_t blockFrames = 884;
inline constexpr int32_t ringFrames = 88400;
inline constexpr int32_t blockCount = 100;
inline constexpr int32_t ringBytes = 353600;

// A short two-instrument song whose ticks (97 BPM: 1136 frames) straddle
// block boundaries, with slides, vibrato, arpeggio and a pattern break.
std::vector<uint8_t> fixtureSongBytes();

// Loads the fixture through the memory hooks (which stay installed).
Song* loadFixtureSong();

// The fixture with a tick handler that counts instead of playing: every
// tick is exactly one block long, and the song's position after tick k is
// order k / 256, row k % 256, so a block's log entry names the tick (and
// so the render) that made it. Calls are counted in countingTicks, and
// those made while the manual device was playing in ticksWhilePlaying.
Song* loadCountingSong();
extern std::atomic<int32_t> countingTicks;
extern std::atomic<int32_t> ticksWhilePlaying;

// The tick a log entry names.
inline int32_t tickOf(uint8_t order, uint8_t row) {
    return order * 256 + row;
}

// Polls `done` every millisecond for up to five seconds; false on time-out.
template <typename Done> bool waitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
