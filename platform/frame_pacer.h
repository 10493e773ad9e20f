// Frame pacing for the show: at most about as many frames a second as the
// screen shows. Where the driver waits for the vertical blank, the buffer
// swap already paces the loop and the pacer hardly ever waits; where it does
// not (some drivers and settings, virtual machines, remote desktops, a
// virtual X server), the pacer keeps the show from drawing hundreds of
// frames a second that nobody sees. Pure arithmetic on a clock the caller
// reads, so tests run it on a fake one.
#pragma once

#include <cstdint>

namespace tundra {

struct FramePacer {
    int64_t intervalMicros;  // the shortest time from one frame to the next, > 0
    int64_t nextFrameMicros; // when the next frame may start; -1 before the first
};

// The slowest pace allowed: every 20 ms block of heard position is still
// seen at 50 frames a second.
inline constexpr int32_t minimumFramesPerSecond = 50;

// A pacer for a screen that shows `refreshHz` frames a second (0 or less:
// unknown, taken as 60). Rates below 50 are raised to 50. The interval is a
// little shorter than the screen's, so that a swap that does wait for the
// blank is never made to miss the next one by the pacer's own wait.
FramePacer framePacerFor(int32_t refreshHz);

// Called once a frame, after the buffer swap, with the clock's time in
// microseconds: how long to wait before the next frame starts (0 for not at
// all). A frame that came late does not make the next ones come early: the
// pacer starts counting again from the late frame.
int64_t framePacerWait(FramePacer& pacer, int64_t nowMicros);

// framePacerWait on the steady clock, and the wait itself: what a frame
// ends with, whether it was presented or not.
void waitForFrameTime(FramePacer& pacer);

} // namespace tundra
