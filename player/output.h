// The output core: blocks of mixed sound in a ring, the position log beside
// them, and everything that starts, stops, seeks and pauses an output.
// A render is a ring of one block that the caller takes frames from. Live
// playback is a ring of ringBlocks blocks that the sound device loops and a
// driver keeps filled: a thread of the context's (output_thread.cpp) or the
// caller's pumps (output_web.cpp). Internal to the player; tests reach in
// through this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/device_watch.h"
#include "player/position_log.h"

struct TundraPlayer;

namespace tundra {

struct SoundDevice;
struct SoundOutput;
struct PlatformThread;

// Block sizes at a rate: a block is 20 ms rounded up to a multiple of 4
// frames (884 at 44,100 Hz); the live ring holds 100 of them, about 2 s.
constexpr int32_t blockFramesAt(int32_t rate) {
    return (rate * 20 / 1000 + 3) / 4 * 4;
}
inline constexpr int32_t ringBlocks = 100;

// What keeps a live ring filled. The core stops the driver before it
// touches what the driver's work touches, and starts it again after.
struct OutputDriver {
    // Starts feeding the ring, which the core has just filled and started
    // the device on. False when it cannot.
    bool (*start)(TundraPlayer& player);
    // Stops feeding; once it returns, nothing but the caller touches the
    // ring, the log, the device or the song's play state. Also when it was
    // never started.
    void (*stop)(TundraPlayer& player);
};

enum class OutputMode : uint8_t {
    stopped,
    render, // into the caller's buffers
    live,   // through a sound device
};

struct Output {
    OutputMode mode;
    int32_t blockFrames;                // frames in one block at the context's rate
    int32_t blockCount;                 // blocks in the ring: ringBlocks live, 1 for a render
    int16_t* ring;                      // blockCount blocks of 16-bit stereo frames, left then right
    float* mix;                         // the last block mixed, in 16-bit sample units; 16-byte aligned
    void* mixAllocation;                // for the release
    LogEntry* log;                      // blockCount entries, entry k for block k; null when stopped
    std::atomic<int32_t> writeBlock{0}; // next block to render; release-stored after each
    std::atomic<int32_t> heardBlock{0}; // the log entry the position queries read
    // Since the start, the heard block (live) or a frame handed out (a
    // render) has reached a block in which the watched row began.
    std::atomic<bool> watchedRowHeard{false};

    // A render: the caller takes the frames of the one block.
    int32_t handedOut; // frames of the block handed out already; blockFrames when none are left
    int64_t nextFrame; // song time of the next frame to hand out

    // Live playback.
    const OutputDriver* driver;
    const SoundDevice* device; // the one to open; null until the first start picks the platform's
    SoundOutput* output;       // the open output, or null while the watch's clock stands in
    bool devicePlaying;        // the output plays the ring
    bool paused;
    DeviceWatch watch;
    // Set while a driver stops, so that a catch-up under way ends early;
    // cleared before a driver starts.
    std::atomic<bool> stopRequested{false};
    PlatformThread* thread; // the thread driver's, while it runs
};

inline uint32_t ringSizeBytes(const Output& out) {
    return static_cast<uint32_t>(out.blockCount) * static_cast<uint32_t>(out.blockFrames) * 4;
}

// Ends the context's output, whatever it is, and releases its buffers; the
// context then plays no song. The context's thread.
void stopOutput(TundraPlayer& player);

// Starts a render of `song` from its beginning. False when memory runs out
// (the context is then stopped).
bool startRender(TundraPlayer& player, const Song* song);

// Hands out the next `frames` frames of a render as 16-bit PCM (when `pcm`
// is set) or as floats scaled to full scale 1.0 (when `out` is set).
// Returns the frames handed out: fewer than asked where the song has ended
// (see ListenerControls::endsToPlay).
int32_t renderFrames(TundraPlayer& player, int16_t* pcm, float* out, int32_t frames);

// Starts live playback of `song` on the output's device, fed by `driver`;
// on the watch's clock when no device opens or plays (it is tried again as
// after a loss). False when no memory or driver can be had (the context is
// then stopped).
bool startLive(TundraPlayer& player, const Song* song, const OutputDriver& driver);

// Holds or resumes live playback. False, with the context stopped, when
// the driver cannot start again.
bool pauseLive(TundraPlayer& player, bool paused);

// Goes on from row 0 of order position `order` (within the song), at the
// song time where a playback from the start first gets there. Live
// playback drops the sound mixed ahead. False, changing nothing, when
// memory for the scan runs out; false, with the context stopped, when live
// playback cannot start again.
bool seekToOrder(TundraPlayer& player, int32_t order);

// Goes on from song frame `frame` (>= 0) exactly as a render from the start
// has it there; live playback from the start of the block that holds it.
// False, with the context stopped, when live playback cannot start again.
bool seekToFrame(TundraPlayer& player, int64_t frame);

// The block being heard (live) or handed out (a render: its song time the
// next frame's), and what it holds. Only while the context plays.
BlockPosition heardPosition(const TundraPlayer& player);
BlockMeters heardMeters(const TundraPlayer& player);

// What a driver does, on its thread: renders every block the device (or
// the watch's clock) has finished, in ring order, moving the heard block
// first, and looks for a device when there is none.
void catchUp(TundraPlayer& player);

// Renders ring block writeBlock of the context's song, logs it and moves
// writeBlock on.
void renderBlock(TundraPlayer& player);

} // namespace tundra
