// Live playback in a browser, where there are no threads: the work of the
// streaming thread (output.cpp) done in steps on the main thread, whenever
// the page's audio node has consumed more sound or a frame is drawn.
#pragma once

namespace tundra {

// Re-renders every ring block the sound device has finished, in ring order,
// moving the heard block first, and sends each to the device: one pass of
// the streaming thread's loop, for every context that plays live.
void pumpLiveOutput();

} // namespace tundra
