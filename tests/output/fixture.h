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

// The default context behind the original functions, and its output.
inline Player& player() {
    return defaultPlayer();
}
inline Output& live() {
    return defaultPlayer().output;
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

// Which block of the song, counted from its start, ring block `block` of
// the default context holds: its log entry's song time in blocks. A song
// that plays on never repeats a song time, so this names the render that
// made the block.
inline int32_t songBlockIn(int32_t block) {
    return static_cast<int32_t>(readLogEntry(live().log[block]).frames / blockFrames);
}

// Blocks the default context has rendered since the song started: one more
// than the latest song block in its ring.
int32_t renderedBlocks();

// The positions the first `blocks` blocks of `song` report in a render
// from its start, for comparing a live log with.
std::vector<BlockPosition> renderedPositions(const Song* song, int32_t blocks);

// Polls `done` every millisecond for up to five seconds; false on time-out.
template <typename Done> bool waitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
