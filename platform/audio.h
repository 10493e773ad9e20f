// The sound device: one looping buffer of 16-bit stereo PCM and a counter of
// the bytes played since it started. No SDL in this interface.
#pragma once

#include <cstdint>

struct SoundDevice {
    // Opens the device for 16-bit stereo at `rate` frames per second. False
    // when no device can be had.
    bool (*open)(int32_t rate);
    // Starts playing `bytes` bytes from `ring` from its first frame, looping
    // for ever. The ring stays the caller's and must outlive the playback.
    bool (*playLooping)(const int16_t* ring, uint32_t bytes);
    // Bytes played since playLooping, a 64-bit count that never wraps.
    uint64_t (*position)();
    // Stops playing and lets go of the ring.
    void (*reset)();
    void (*close)();
};

// The device the player uses: the SDL device unless a test installed another.
const SoundDevice& soundDevice();

// Installs a replacement device for tests; null restores the SDL device.
void setSoundDevice(const SoundDevice* device);
