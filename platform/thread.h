// Threads, as much as the player needs: a raised priority and sleeps.
#pragma once

#include <cstdint>

// Raises the calling thread to the highest priority the system grants; false
// when it could not be raised (not an error).
bool raiseThreadPriority();

void sleepMilliseconds(int32_t ms);
