// The desktop's output driver: a thread of the context's keeps the live
// ring filled.
#pragma once

#include "player/output.h"

namespace tundra {

// Every 5 ms the thread catches up with the device (catchUp). It stops with
// a flag and a join: once the join returns, the thread has left its loop
// and all it wrote is visible to the caller.
extern const OutputDriver threadDriver;

} // namespace tundra
