// The position log: for every block of output, where in the song it was
// mixed from and what it held, so that the position queries answer for the
// block being heard rather than the one being mixed.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/replay/channel.h"

namespace tundra {

// The position one block of output was mixed from: that of the last tick
// that began in or before it, and the song time at the block's first frame.
struct BlockPosition {
    int32_t order;        // 0..255
    int32_t row;          // 0..255
    int32_t tick;         // within the row: up to 16 x the speed, which a song may set high
    int32_t endsPassed;   // times the song had passed its end
    int64_t frames;       // song time, in output frames
    bool watchedRowBegan; // the row watched for began in the block, however briefly it played
};

// What one block of output holds besides its position: the tempo it was
// mixed at and each channel's level in it.
struct BlockMeters {
    int32_t speed;                 // ticks per row
    int32_t bpm;                   // beats per minute; 0 before the first block
    float levels[channelCapacity]; // 0..1, see Mixer::voicePeaks
};

// One entry of the log. Each word is read and written whole, so a reader on
// another thread needs no lock; a reader never reads the entry being
// written, because the writer moves the heard block on first.
struct LogEntry {
    std::atomic<uint32_t> where; // order | row << 8, each cut to 8 bits; bit 16: the watched row began
    std::atomic<int32_t> tick;
    std::atomic<int32_t> endsPassed;
    std::atomic<int64_t> frames;
    std::atomic<uint32_t> tempo;                   // speed | bpm << 16
    std::atomic<uint16_t> levels[channelCapacity]; // 0..65535 for 0..1
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

inline void writeLogEntry(LogEntry& entry, const BlockPosition& position) {
    entry.where.store(static_cast<uint32_t>(position.order & 0xFF) |
                          static_cast<uint32_t>(position.row & 0xFF) << 8 |
                          static_cast<uint32_t>(position.watchedRowBegan) << 16,
                      std::memory_order_relaxed);
    entry.tick.store(position.tick, std::memory_order_relaxed);
    entry.endsPassed.store(position.endsPassed, std::memory_order_relaxed);
    entry.frames.store(position.frames, std::memory_order_relaxed);
}

inline void writeLogTempo(LogEntry& entry, int32_t speed, int32_t bpm) {
    entry.tempo.store(static_cast<uint32_t>(speed & 0xFFFF) | static_cast<uint32_t>(bpm) << 16,
                      std::memory_order_relaxed);
}

inline void writeLogLevels(LogEntry& entry, const float* levels) {
    for (int c = 0; c < channelCapacity; ++c)
        entry.levels[c].store(static_cast<uint16_t>(levels[c] * 65535.0f + 0.5f), std::memory_order_relaxed);
}

inline void writeLogMeters(LogEntry& entry, const BlockMeters& meters) {
    writeLogTempo(entry, meters.speed, meters.bpm);
    writeLogLevels(entry, meters.levels);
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

inline BlockMeters readLogMeters(const LogEntry& entry) {
    BlockMeters meters{};
    const uint32_t tempo = entry.tempo.load(std::memory_order_relaxed);
    meters.speed = static_cast<int32_t>(tempo & 0xFFFF);
    meters.bpm = static_cast<int32_t>(tempo >> 16);
    for (int c = 0; c < channelCapacity; ++c)
        meters.levels[c] = entry.levels[c].load(std::memory_order_relaxed) * (1.0f / 65535.0f);
    return meters;
}

} // namespace tundra
