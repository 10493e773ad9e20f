// The playback context: everything one playback of a song changes. The
// replayer and the mixer are handed it; nothing of a playback is kept
// anywhere else, so songs play in several contexts at once and a loaded song
// stays read-only.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/loader/song.h"
#include "player/mixer/mixer.h"
#include "player/replay/channel.h"
#include "player/replay/song_end.h"

namespace tundra {

struct SoundDevice;
struct SoundOutput;
struct PlatformThread;

// Where the song is: the clock of the sequencer and the song-wide values
// that effects change.
struct PlayState {
    int32_t tickSamplesLeft;   // output frames before the tick handler is due again; 0 = due now
    int32_t samplesPerTick;    // output frames per tick at the context's rate (setTempo), >= 1
    int32_t globalVolume;      // 0..64
    uint8_t globalVolumeSlide; // last non-zero Hxy parameter
    int32_t tick;              // tick of the row to be processed next; 0 = a row's first
    int32_t speed;             // ticks per row, 0..31 (0: every tick starts a row)
    int32_t row;               // row whose first tick was processed last
    int32_t order;             // its order position, 0..songLength - 1
    int32_t patternDelay;      // extra ticks of the current row (EEx): 0..15 x speed
    int32_t nextRow;           // row to continue at, -1 = none pending
    int32_t nextOrder;         // order position to continue at, -1 = none pending
    int32_t playedTick;        // the tick processed last, counted within its row
    int64_t songFrames;        // song time mixed so far, in output frames (a seek moves it)
    int32_t bpm;               // beats per minute samplesPerTick was set from, 1..255
    bool ended;                // the song passed its end the last time it was to play it (see
                               // ListenerControls::endsToPlay); from then on nothing is mixed
    int64_t endedAt;           // song time of that end, in output frames
    int32_t watchedRow;        // ListenerControls::watchedRow as this playback started
    bool watchedRowBegan;      // the watched row began in the block being mixed
};

// What the listener sets on a context; kept across starts. Written by the
// context's thread, read by whichever thread mixes. All zero: the song as
// written, played on for ever.
struct ListenerControls {
    std::atomic<uint32_t> mutedChannels{0};      // bit c: channel c mixes at gain 0
    std::atomic<int32_t> separationNarrowing{0}; // 100 - stereo separation in percent, 0..100
    std::atomic<int32_t> endsToPlay{0};          // the song ends when it passes its end this many
                                                 // times (repeat count + 1); 0: never
    std::atomic<int32_t> watchedRow{0};          // 1 + (order << 8 | row) of the row a host watches
                                                 // for (tundraWatchRow), read at each start; 0: none
    // The level meters run from the first query of the levels on (see
    // Mixer::metering); the query takes a const context, hence mutable.
    mutable std::atomic<bool> metering{false};
};

// What one block of output holds besides its position: the tempo it was
// mixed at and each channel's level in it.
struct BlockMeters {
    int32_t speed;                 // ticks per row
    int32_t bpm;                   // beats per minute
    float levels[channelCapacity]; // 0..1, see Mixer::voicePeaks
};

// The position one block of output was mixed from: that of the last tick
// that began in or before it, and the song time at the block's first frame.
struct BlockPosition {
    int32_t order;
    int32_t row;
    int32_t tick;
    int32_t endsPassed;
    int64_t frames;
    bool watchedRowBegan; // the row watched for began in the block, however briefly it played
};

// Block sizes at a rate: a block is 20 ms rounded up to a multiple of 4
// frames (884 at 44,100 Hz); the live ring holds 100 of them, about 2 s.
constexpr int32_t blockFramesAt(int32_t rate) {
    return (rate * 20 / 1000 + 3) / 4 * 4;
}
inline constexpr int32_t ringBlocks = 100;

// Offline rendering into the caller's buffers, one block at a time.
struct RenderState {
    bool running;
    float* mix;           // one block of float stereo frames, 16-byte aligned
    void* mixAllocation;  // for the release
    int16_t* pcm;         // the same block as 16-bit frames
    int32_t used;         // frames of the block already handed out; blockFrames when none are left
    BlockPosition block;  // of the block being handed out
    int64_t songFrames;   // song time of the next frame to hand out
    bool watchedRowHeard; // a frame of a block in which the watched row began was handed out
};

// One position-log entry of the live ring, each word read and written whole.
struct LogEntry {
    std::atomic<uint32_t> where; // order | row << 8, each cut to 8 bits; bit 16: the watched row began
    std::atomic<int32_t> tick;   // within the row: up to 16 x the speed, which a song may set high
    std::atomic<int32_t> endsPassed;
    std::atomic<int64_t> frames;
    std::atomic<uint32_t> tempo;                   // speed | bpm << 16
    std::atomic<uint16_t> levels[channelCapacity]; // 0..65535 for 0..1
};

// Each word of a log entry is read and written whole; a reader never reads
// the entry being written (the streaming thread moves heardBlock first).
inline void writeLogEntry(LogEntry& entry, const BlockPosition& position) {
    entry.where.store(static_cast<uint32_t>(position.order & 0xFF) |
                          static_cast<uint32_t>(position.row & 0xFF) << 8 |
                          static_cast<uint32_t>(position.watchedRowBegan) << 16,
                      std::memory_order_relaxed);
    entry.tick.store(position.tick, std::memory_order_relaxed);
    entry.endsPassed.store(position.endsPassed, std::memory_order_relaxed);
    entry.frames.store(position.frames, std::memory_order_relaxed);
}
inline void writeLogMeters(LogEntry& entry, const BlockMeters& meters) {
    entry.tempo.store(static_cast<uint32_t>(meters.speed & 0xFFFF) | static_cast<uint32_t>(meters.bpm) << 16,
                      std::memory_order_relaxed);
    for (int c = 0; c < channelCapacity; ++c)
        entry.levels[c].store(static_cast<uint16_t>(meters.levels[c] * 65535.0f + 0.5f),
                              std::memory_order_relaxed);
}
inline BlockMeters readLogMeters(const LogEntry& entry) {
    BlockMeters meters{};
    const uint32_t tempo = entry.tempo.load(std::memory_order_relaxed);
    meters.speed = static_cast<int32_t>(tempo & 0xFFFF);
    meters.bpm = static_cast<int32_t>(tempo >> 16);
    for (int c = 0; c < channelCapacity; ++c)
        meters.levels[c] = entry.levels[c].load(std::memory_order_relaxed) * (1.0f / 65535.0f);
    return meters;
}
inline BlockPosition readLogEntry(const LogEntry& entry) {
    const uint32_t where = entry.where.load(std::memory_order_relaxed);
    BlockPosition position{};
    position.order = static_cast<int32_t>(where & 0xFF);
    position.row = static_cast<int32_t>((where >> 8) & 0xFF);
    position.tick = entry.tick.load(std::memory_order_relaxed);
    position.endsPassed = entry.endsPassed.load(std::memory_order_relaxed);
    position.frames = entry.frames.load(std::memory_order_relaxed);
    position.watchedRowBegan = (where >> 16 & 1) != 0;
    return position;
}

// Live playback: the ring the device loops, the thread that keeps it filled
// and the position log (see output.cpp).
struct LiveState {
    const SoundDevice* device; // the one to open; null: the platform's default
    SoundOutput* output;       // open device output, or null
    bool devicePlaying;
    bool paused;
    PlatformThread* thread;
    int16_t* ring;                      // ringBlocks blocks of 16-bit stereo
    float* mix;                         // as large as the ring, 16-byte aligned
    void* mixAllocation;                // for the release
    LogEntry* log;                      // ringBlocks entries, or null when stopped
    std::atomic<int32_t> writeBlock{0}; // next ring block to render; release-stored after each block
    std::atomic<int32_t> heardBlock{0}; // log entry the position queries read
    std::atomic<bool> renderBusy{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> threadFinished{true}; // set unless a streaming thread runs its loop
    // The device's watchdog and the clock that stands in for a missing
    // device (device_watch.cpp); the plain words belong to the streaming
    // thread while it runs.
    uint64_t lastBytes;                  // the device's position at the last poll
    int64_t lastMoveMicros;              // when that position last moved (or was held by a pause)
    int64_t nextDefaultCheckMicros;      // when to ask again whether the default device moved
    uint64_t clockBytes;                 // no device: the heard position at clockFromMicros, in device bytes
    int64_t clockFromMicros;             //   counted on from there at the output rate
    bool clockHeld;                      //   held by a pause at clockBytes
    int64_t nextOpenMicros;              //   when to try the default device again
    std::atomic<bool> silent{false};     // no device: the clock moves the heard position
    std::atomic<bool> holding{false};    // paused, as the streaming thread sees it
    std::atomic<bool> deviceBusy{false}; // held while the output is swapped or paused
    // The heard block has reached one in which the watched row began (see
    // noteHeardBlock), since playback started.
    std::atomic<bool> watchedRowHeard{false};
};

// What only the live half of the player does, reached through the context
// while it plays live, so that the offline half needs none of its code (nor
// the sound device's library).
struct LiveControl {
    void (*stop)(TundraPlayer* player);
    bool (*seek)(TundraPlayer* player, int32_t order, int64_t orderFrames);
    void (*pause)(TundraPlayer* player, bool paused);
    bool (*seekFrame)(TundraPlayer* player, int64_t frame);
};

} // namespace tundra

// Global, as the public header names it.
struct TundraPlayer {
    const Song* song;        // the song playing or rendering; null when stopped
    int32_t outputRate;      // output frames per second, 8000..192000
    int32_t blockFrames;     // frames in one block at outputRate
    bool scanning;           // the duration scan: the clock runs, no voice is updated or mixed
    tundra::PlayState state; // the sequencer's clock and song-wide values
    tundra::Channel channels[tundra::channelCapacity]; // the first song->channelCount play
    tundra::Mixer mixer;                               // voices c and c + 32 belong to channel c
    // The finetune of each sample (by instrument and slot), loaded from the
    // song at the start and changed by the set-finetune effect.
    int8_t finetunes[tundra::maxSongInstruments][16]; // -128..127 by instrument - 1 and slot
    tundra::SongEnd end;                              // rows played, for the end-of-song rule
    tundra::RenderState render;                       // offline rendering, when not live
    tundra::LiveState live;                           // live playback through a sound device
    const tundra::LiveControl* liveControl;           // set while the context plays live, else null
    // Where each order position first starts (song time in frames, -1: not
    // within the scan), found by one duration scan at the first seek.
    int64_t orderStarts[256];
    bool orderStartsKnown;             // false until that scan; a new start forgets them
    tundra::ListenerControls controls; // mutes, separation, repeat
    tundra::BlockMeters meters;        // of the block mixed last
};

namespace tundra {

using Player = ::TundraPlayer;

// The context behind the seven functions of the original interface and the
// offline pair.
Player& defaultPlayer();

} // namespace tundra
