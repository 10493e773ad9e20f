// Threads, as much as the player needs: a worker thread, a raised priority
// and sleeps.
#pragma once

#include <cstdint>

namespace tundra {

struct PlatformThread;

// Starts a thread running body(data). Null when no thread can be created.
PlatformThread* threadStart(void (*body)(void*), void* data);

// Waits until the thread's body has returned, then releases the handle.
// Does nothing for null.
void threadJoin(PlatformThread* thread);

// Raises the calling thread to the highest priority the system grants; false
// when it could not be raised (not an error).
bool raiseThreadPriority();

void sleepMilliseconds(int32_t ms);

} // namespace tundra
