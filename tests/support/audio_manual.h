// A sound device for tests: nothing is played, and the play position is
// whatever the test sets, so the streaming thread can be driven block by
// block. Not part of the installed library; a test hands it to a player.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace tundra {

const SoundDevice& manualSoundDevice();

// Sets the bytes "played" since playLooping (which puts it back to 0) for
// every output of the device; the streaming threads read it. Any thread.
void manualSetPosition(uint64_t bytes);

// Makes the next open or playLooping fail (until cleared).
void manualFailOpen(bool fail);
void manualFailPlay(bool fail);

// What the device saw, over all its outputs. Read only while no streaming
// thread runs.
struct ManualDeviceLog {
    int32_t opens; // successful opens
    int32_t closes;
    int32_t resets;
    int32_t plays; // successful playLooping calls
    int32_t pauses, resumes;
    int32_t openOutputs;             // opened and not yet closed
    bool isOpen;                     // an output is open
    bool isPlaying;                  // an output plays (and is not reset)
    int32_t rate;                    // of the last open
    uint32_t ringBytes;              // of the last playLooping
    const int16_t* ring;             // of the last playLooping; null after its reset
    int32_t publishedAtPlay;         // the published index when play began
    std::vector<int16_t> ringAtPlay; // a copy of the ring when play began
};

const ManualDeviceLog& manualDeviceLog();

// Forgets the log and the failure settings; position back to 0. Only while
// no output is open.
void manualDeviceClear();

} // namespace tundra
