// The sound device: one looping buffer of 16-bit stereo PCM and a counter of
// the bytes played since it started. No SDL in this interface.
#pragma once

#include <atomic>
#include <cstdint>

struct SoundDevice {
    // Opens the device for 16-bit stereo at `rate` frames per second. False
    // when no device can be had.
    bool (*open)(int32_t rate);
    // Starts playing `bytes` bytes from `ring` from its first frame, looping
    // for ever. The ring stays the caller's and must outlive the playback.
    // `published` is the index the writer release-stores after it has
    // written a part of the ring; the device acquire-loads it before every
    // copy from the ring, so the ring's bytes are ordered between the two
    // threads. False when playing cannot start.
    bool (*playLooping)(const int16_t* ring, uint32_t bytes, const std::atomic<int32_t>* published);
    // Bytes played since playLooping, a 64-bit count that never wraps in
    // practice (2^64 bytes is millions of years at 176400 bytes a second).
    uint64_t (*position)();
    // Stops playing and lets go of the ring: once it returns, the device
    // reads the ring no more.
    void (*reset)();
    void (*close)();
};

// The device the player uses: the SDL device unless a test installed another.
const SoundDevice& soundDevice();

// Installs a replacement device for tests; null restores the SDL device.
// Only while nothing plays.
void setSoundDevice(const SoundDevice* device);
