// A 32-bit counter that wraps, read often enough, extended to 64 bits: the
// wave-out byte position (TIME_BYTES) wraps after 2^32 bytes, about 6.8 hours
// at 176,400 bytes a second, and the sound device promises a count that
// never wraps. Free of any system header so it is tested on every platform.
#pragma once

#include <cstdint>

namespace tundra {

struct WrappingCount {
    uint32_t highWord; // wraps seen so far: the upper 32 bits of the count
    uint32_t lastLow;  // the previous reading
};

// The 64-bit count for a new reading `low` of the 32-bit counter. A reading
// below the previous one means the counter wrapped once in between, so it
// must be read at least once per wrap and must not step back otherwise (a
// counter that restarts from zero needs a fresh WrappingCount).
inline uint64_t extendCount(WrappingCount& count, uint32_t low) {
    if (low < count.lastLow) ++count.highWord;
    count.lastLow = low;
    return static_cast<uint64_t>(count.highWord) << 32 | low;
}

} // namespace tundra
