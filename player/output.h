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
constexpr int32_t blockFramesAt(int32_t rate) { return (rate * 20 / 1000 + 3) / 4 * 4; }

inline constexpr int32_t blockFrames = blockFramesAt(outputRate); // 884
inline constexpr int32_t ringFrames = (bufferMs / 20) * blockFrames * 2; // 88400, about 2 s
inline constexpr int32_t blockCount = ringFrames / blockFrames;   // 100
inline constexpr int32_t ringBytes = ringFrames * 4;               // 16-bit stereo: 353600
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
extern Song* currentSong;                        // null when stopped
extern std::atomic<PositionLogEntry>* positionLog; // blockCount entries, or null
extern int16_t* pcmRing;                         // ringFrames stereo frames, or null
extern float* mixBuffer;                         // ringFrames stereo float frames, 16-byte aligned

// Renders ring block writeBlock of currentSong, logs its position and
// advances writeBlock.
void renderBlock();

// The streaming thread's body.
void streamThread();

// Converts frames x 2 floats to int16: nearest, ties to even, clamped.
// Does nothing for frames <= 0 or a null pointer.
void clipToPcm16(int16_t* dest, const float* src, int32_t frames);
