// The sound device's watchdog, and the clock that stands in for a device
// while there is none. Playback never stops for the device's sake: a device
// that does not open at the start, is lost, stalls, or is no longer the
// system's default is let go, the heard position moves on with the clock,
// silent, and the default device is tried again until one opens; the sound
// then resumes from the block being heard. Internal to the player.
#pragma once

#include <cstdint>

#include "player/context.h"

namespace tundra {

// Microseconds on a clock that only moves forward.
int64_t monotonicMicros();

// Starts watching after the ring was filled: the device (when the context
// has an output) or else the clock from the ring's first frame, with the
// next try of the default device half a second on.
void watchStart(Player& player);

// The bytes heard since the ring's first frame, as a device counts them:
// the device's position while it works; else the clock's. Lets go of a
// device found lost, stalled or moved. Streaming thread.
uint64_t watchedPosition(Player& player);

// Without a device, and when it is time: opens the default device, turns
// the ring so that the block being heard comes first, and starts the
// device on it. The streaming thread, caught up with the heard block.
void reviveDevice(Player& player);

// Holds or releases the context's output against a swap by the streaming
// thread, for the host's pause.
void lockOutput(LiveState& live);
void unlockOutput(LiveState& live);

} // namespace tundra
