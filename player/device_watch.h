// The sound device's watchdog, and the clock that stands in for a device
// while there is none. Playback never stops for the device's sake: a
// device that does not open at the start, is lost, stalls, or is no longer
// the system's default is let go, the heard position moves on with the clock, silent, and the default
// device is tried again until one opens; the sound then resumes from the
// block being heard. The watch decides and keeps time; the output core
// (output.cpp) lets devices go and opens them.
#pragma once

#include <atomic>
#include <cstdint>

namespace tundra {

struct SoundDevice;
struct SoundOutput;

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
    bool starting;                   // just started: the first look sets the times
    std::atomic<bool> silent{false}; // no device: the clock moves the heard position. Any thread
};

// Microseconds on a clock that only moves forward.
int64_t monotonicMicros();

// Starts watching the device (or, without one, the clock) from the ring's
// first frame, as of the driver's first look. It reads no clock itself, so
// that a program that only renders (and may have none: a WebAssembly
// module without imports) links no clock through the seeks.
void watchStart(DeviceWatch& watch, bool withDevice, bool paused);

// The bytes heard since the ring's first frame, as a device counts them:
// the output's position while it works, else the clock's at `rate` frames
// a second. True in `letGo` when the output is found lost, stalled or no
// longer on the default device: the caller then closes it, and the clock
// goes on from what was heard last. `output` null: the clock alone.
uint64_t watchedPosition(DeviceWatch& watch, const SoundDevice& device, SoundOutput* output, int32_t rate,
                         bool& letGo);

// The listener paused or resumed at `atMicros`: from then on the clock
// stands still, or counts on, whenever the driver next looks.
void holdWatch(DeviceWatch& watch, bool paused, int32_t rate, int64_t atMicros);

// Without a device: whether it is time to try the default one again (it is
// then not tried again for a while).
bool reopenDue(DeviceWatch& watch);

// A device opened again, with the ring turned so that the block being heard
// comes first: the clock counts on within that block of `blockBytes`, so
// that a device that then will not start leaves all in step.
void restartClockInBlock(DeviceWatch& watch, int32_t rate, uint64_t blockBytes);

// The device started on the turned ring: the watch follows it.
void watchReopened(DeviceWatch& watch);

} // namespace tundra
