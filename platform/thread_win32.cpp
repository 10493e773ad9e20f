// Threads over the Win32 API: CreateThread, the time-critical priority and
// Sleep.
#include <windows.h>

#include <new>

#include "platform/thread.h"

namespace tundra {

// Allocated by threadStart and freed by threadJoin; the running thread reads it through runBody,
// so it must outlive the thread's start.
struct PlatformThread {
    HANDLE handle;
    void (*body)(void*);
    void* data;
};

namespace {
// Adapts the plain body to the signature and calling convention CreateThread expects.
DWORD WINAPI runBody(LPVOID thread) {
    auto* self = static_cast<PlatformThread*>(thread);
    self->body(self->data);
    return 0;
}
} // namespace

PlatformThread* threadStart(void (*body)(void*), void* data) {
    if (body == nullptr) return nullptr;
    auto* thread = new (std::nothrow) PlatformThread{};
    if (thread == nullptr) return nullptr;
    thread->body = body;
    thread->data = data;
    thread->handle = CreateThread(nullptr, 0, runBody, thread, 0, nullptr);
    // CreateThread reports failure with null, not INVALID_HANDLE_VALUE; no thread runs then, so
    // the record can be freed here.
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void threadJoin(PlatformThread* thread) {
    if (thread == nullptr) return;
    // The handle is closed and the record freed only after the thread has ended; a pointer already
    // joined must not be passed again.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

bool raiseThreadPriority() {
    // The highest priority within the process's class; no privilege needed.
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void sleepMilliseconds(int32_t ms) {
    // Without this, a negative time would turn into a huge unsigned one; -1 would equal INFINITE
    // and never wake.
    if (ms <= 0) return;
    Sleep(static_cast<DWORD>(ms));
}

} // namespace tundra
