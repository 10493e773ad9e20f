#include "platform/frame_pacer.h"

#include <chrono>
#include <thread>

namespace tundra {

FramePacer framePacerFor(int32_t refreshHz) {
    int32_t hz = refreshHz > 0 ? refreshHz : 60;
    if (hz < minimumFramesPerSecond) hz = minimumFramesPerSecond;
    // 95% of the screen's frame time: at 60 Hz 15.8 ms, about 63 frames a
    // second where nothing else waits.
    const int64_t interval = 950000 / hz;
    return FramePacer{interval, -1};
}

int64_t framePacerWait(FramePacer& pacer, int64_t nowMicros) {
    const int64_t due = pacer.nextFrameMicros;
    if (due < 0 || nowMicros - due >= pacer.intervalMicros) {
        // The first frame, or one that came more than a frame late.
        pacer.nextFrameMicros = nowMicros + pacer.intervalMicros;
        return 0;
    }
    pacer.nextFrameMicros = due + pacer.intervalMicros;
    return nowMicros < due ? due - nowMicros : 0;
}

void waitForFrameTime(FramePacer& pacer) {
    using namespace std::chrono;
    const int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    const int64_t wait = framePacerWait(pacer, now);
    if (wait > 0) std::this_thread::sleep_for(microseconds(wait));
}

} // namespace tundra
