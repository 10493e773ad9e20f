// A sound device for tests that plays in real time, as hardware does, and
// fails as hardware may: it dies at a chosen byte (removed), stalls there
// (its position stands still while it should play), is missing for a while
// and comes back, or sees the system's default output move. Every byte it
// "plays" is recorded, output by output, so a test can compare the sound
// with a render. Not part of the installed library.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace tundra {

const SoundDevice& unreliableSoundDevice();

// How long its position may stand still while playing before the player
// takes it for lost (shorter than a real device's, to keep tests short).
inline constexpr int32_t unreliableStallMilliseconds = 300;

enum class Failure {
    dies,   // removed at that byte: lost, and no device is there until plugged in again
    stalls, // the position stops there; nothing is reported
};

// The next output to play ends at `bytes` as `failure` says; later outputs
// play on. Only while no output is open.
void unreliableFailAt(uint64_t bytes, Failure failure);

// Whether a device is there: while not, every open fails (and an output
// that plays goes silent and is reported lost, as when it is unplugged).
void unreliablePlugIn(bool present);

// The system's default output moves elsewhere: the outputs open now report
// it; those opened later play on the new default.
void unreliableMoveDefault();

// What each output played, in the order they were opened; and how many
// outputs opened. Read only while no streaming thread runs.
std::vector<std::vector<int16_t>> unreliableRecordings();
int32_t unreliableOpens();

// Forgets everything; only while no output is open.
void unreliableDeviceClear();

} // namespace tundra
