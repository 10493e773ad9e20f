// Output streaming: the ring of mixed blocks that the sound device loops,
// the streaming thread that keeps it filled, and the position log. Internal
// to the player; tests reach in through this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/loader/song.h"
#include "player/player.h"

// Nominal buffer length; the ring holds twice this, in whole blocks.
inline constexpr int32_t bufferMs = 1000;

// Frames in one block: 20 ms at `rate`, rounded up to a multiple of 4.
constexpr int32_t blockFramesAt(int32_t rate) {
    return (rate * 20 / 1000 + 3) / 4 * 4;
}

inline constexpr int32_t blockFrames = blockFramesAt(outputRate);        // 884
inline constexpr int32_t ringFrames = (bufferMs / 20) * blockFrames * 2; // 88400, about 2 s
inline constexpr int32_t blockCount = ringFrames / blockFrames;          // 100
inline constexpr int32_t ringBytes = ringFrames * 4;                     // 16-bit stereo: 353600
static_assert(blockFrames == SONG_BLOCK_FRAMES);

// Shared with the streaming thread. writeBlock is release-stored after each
// block is converted into the ring; the device acquire-loads it before it
// copies from the ring.
extern std::atomic<int32_t> writeBlock; // next ring block to render, 0..blockCount-1
extern std::atomic<int32_t> heardBlock; // log entry the position queries read
extern std::atomic<bool> renderBusy;    // the thread is rendering a block
extern std::atomic<bool> stopRequested;
extern std::atomic<bool> threadFinished; // set unless a streaming thread runs its loop

// Owned by the caller's thread between songPlay and songStop; the streaming
// thread reads them only while it runs.
extern Song* currentSong;                  // null when stopped
extern std::atomic<uint16_t>* positionLog; // blockCount packed entries, or null
extern int16_t* pcmRing;                   // ringFrames stereo frames, or null
extern float* mixBuffer;                   // ringFrames stereo float frames, 16-byte aligned

// A log entry packed into one word (order in the low byte, row in the high
// byte), so each is written and read whole.
inline uint16_t packPosition(PositionLogEntry entry) {
    return static_cast<uint16_t>(entry.order | entry.row << 8);
}
inline PositionLogEntry unpackPosition(uint16_t word) {
    return PositionLogEntry{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

// Entry `block` of the position log; positionLog must exist.
inline PositionLogEntry positionLogEntry(int32_t block) {
    return unpackPosition(positionLog[block].load(std::memory_order_relaxed));
}

// Renders ring block writeBlock of currentSong, logs its position and
// advances writeBlock.
void renderBlock();

// The streaming thread's body.
void streamThread();

// Converts frames x 2 floats to int16: nearest, ties to even, clamped.
// Does nothing for frames <= 0 or a null pointer.
void clipToPcm16(int16_t* dest, const float* src, int32_t frames);
