/*
 * Minimal versions: the priority is never raised, and sleeping uses the standard library.
 */
#include "platform/thread.h"

#include <chrono>
#include <thread>

bool raiseThreadPriority() { return false; }
void sleepMilliseconds(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
