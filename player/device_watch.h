// The sound device's watchdog, and the clock that stands in for a device
// while there is none: part of the output core, run by whichever driver
// keeps the ring filled. Playback never stops for the device's sake: a
// device that is lost, stalls, or is no longer the system's default is let
// go, the heard position moves on with the clock, silent, and the default
// device is tried again until one opens; the sound then resumes from the
// block being heard.
#pragma once

#include <atomic>
#include <cstdint>

struct TundraPlayer;

namespace tundra {

struct Output;

// The watch's words, in the output record. The plain ones belong to the
// driver's thread while a driver runs, and to the context's thread while
// none does.
struct DeviceWatch {
    uint64_t lastBytes;              // the device's position at the last poll, in device bytes
    int64_t lastMoveMicros;          // when that position last moved (or was held by a pause)
    int64_t nextDefaultCheckMicros;  // when to ask again whether the default device moved
    uint64_t clockBytes;             // no device: the heard position at clockFromMicros, in device bytes
    int64_t clockFromMicros;         //   counted on from there at the output rate
    bool clockHeld;                  //   held by a pause at clockBytes
    int64_t nextOpenMicros;          //   when to try the default device again
    bool holding;                    // paused: the clock holds, and a device standing still is not stalled
    std::atomic<bool> silent{false}; // no device: the clock moves the heard position
};

// Microseconds on a clock that only moves forward.
int64_t monotonicMicros();

// Starts watching after the ring was filled and the device (if the output
// has one) started on it: the device, or else the clock from the ring's
// first frame.
void watchStart(Output& out);

// The bytes heard since the ring's first frame, as a device counts them:
// the device's position while it works; else the clock's at `rate` frames a
// second. Lets go of a device found lost, stalled or moved.
uint64_t watchedPosition(Output& out, int32_t rate);

// Without a device, and when it is time: opens the default device, turns
// the ring so that the block being heard comes first, and starts the
// device on it. Only right after a catch-up with the heard block.
void reviveDevice(Output& out, int32_t rate);

// Whether the context plays without a device just now. Any thread.
bool playingSilently(const TundraPlayer& player);

} // namespace tundra
