// The pump driver: the page's, where there are no threads, and that of any
// host that keeps a live ring filled from its own thread. The host pumps
// whenever the device may have consumed sound (the page: on every drawn
// frame and whenever its audio node reports, which goes on in a background
// tab where no frame is drawn).
#pragma once

#include "player/output.h"

namespace tundra {

// Each start adds the context to those pumped (eight at most: a ninth
// start fails); a stop takes it out.
extern const OutputDriver pumpDriver;

// Catches every pumped context up with its device (catchUp).
void pumpLiveOutput();

} // namespace tundra
