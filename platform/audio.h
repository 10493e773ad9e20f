// The sound device: each open output plays one looping buffer of 16-bit
// stereo PCM and counts the bytes played since it started. No library type
// appears in this interface.
#pragma once

#include <atomic>
#include <cstdint>

namespace tundra {

// One opened output of a device; opaque to the player.
struct SoundOutput;

struct SoundDevice {
    // Opens an output for 16-bit stereo at `rate` frames per second. Null
    // when none can be had. Several outputs may be open at once.
    SoundOutput* (*open)(int32_t rate);
    // Starts playing `bytes` bytes from `ring` from its first frame, looping
    // for ever. The ring stays the caller's and must outlive the playback.
    // `published` is the index the writer release-stores after it has
    // written a part of the ring; the device acquire-loads it before every
    // copy from the ring, so the ring's bytes are ordered between the two
    // threads. False when playing cannot start.
    bool (*playLooping)(SoundOutput* output, const int16_t* ring, uint32_t bytes,
                        const std::atomic<int32_t>* published);
    // Bytes played since playLooping, a 64-bit count that never wraps in
    // practice (2^64 bytes is millions of years at 176400 bytes a second).
    // Any thread.
    uint64_t (*position)(SoundOutput* output);
    // Holds the sound (and the count) while `paused`, then goes on from
    // where it stopped.
    void (*pause)(SoundOutput* output, bool paused);
    // Stops playing and lets go of the ring: once it returns, the device
    // reads the ring no more. The output stays open.
    void (*reset)(SoundOutput* output);
    // Closes the output (resetting it first if it plays) and releases it.
    void (*close)(SoundOutput* output);
    // Whether the output has stopped for good: its device was removed or
    // failed. It is then only closed. Any thread.
    bool (*lost)(SoundOutput* output);
    // Whether the system's default output is now another device than the
    // one this output plays on (false where that cannot be told). May take
    // a few milliseconds; asked about twice a second.
    bool (*defaultMoved)(SoundOutput* output);
    // How long the position may stand still while the output should play
    // before it counts as lost; 0: never (a device driven by hand).
    int32_t stallMilliseconds;
    // For a device that cannot read the ring as it plays (the browser's
    // audio node sees none of this program's memory): plays `bytes` bytes
    // from `pcm` after everything started or sent before. The player sends
    // every block it writes into the ring once the ring plays. Null for a
    // device that reads the ring itself.
    void (*send)(SoundOutput* output, const int16_t* pcm, uint32_t bytes);
};

// The system's default device: SDL2's on Linux, wave-out on Windows, or one
// that never opens where the build has neither.
const SoundDevice& platformSoundDevice();

} // namespace tundra
