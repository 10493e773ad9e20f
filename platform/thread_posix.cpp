/*
 * Threads over pthreads. threadStart allocates a record that carries the body and its data to
 * runBody on the new thread; threadJoin waits for that thread and frees the record, so each
 * started thread is to be joined exactly once.
 */
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/thread.h"

namespace tundra {

struct PlatformThread {
    pthread_t handle;
    void (*body)(void*);
    void* data;
};

namespace {
void* runBody(void* thread) {
    auto* self = static_cast<PlatformThread*>(thread);
    self->body(self->data);
    return nullptr;
}
} // namespace

PlatformThread* threadStart(void (*body)(void*), void* data) {
    if (body == nullptr) return nullptr;
    auto* thread = new (std::nothrow) PlatformThread{};
    if (thread == nullptr) return nullptr;
    // Set before pthread_create, since the new thread may read them at once.
    thread->body = body;
    thread->data = data;
    if (pthread_create(&thread->handle, nullptr, runBody, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void threadJoin(PlatformThread* thread) {
    if (thread == nullptr) return;
    pthread_join(thread->handle, nullptr);
    delete thread;
}

bool raiseThreadPriority() {
    // Real-time round-robin at its top priority, which needs CAP_SYS_NICE or
    // an rtprio limit; most desktop sessions refuse it, and that is fine.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    if (param.sched_priority < 0) return false;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

void sleepMilliseconds(int32_t ms) {
    if (ms <= 0) return;
    // Split into seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns.
    timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal can cut the sleep short; nanosleep then stores the time left in `wait`, so the loop
    // sleeps only the remainder.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

} // namespace tundra
