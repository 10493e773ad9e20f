// The browser's sound device. The page owns the audio node (web/show.js,
// which runs the one in web/tundra-audio.js); this side opens it, sends it
// the ring's blocks and reads how many frames it has consumed. The node
// plays what it is sent, never the ring itself: a worklet cannot read this
// program's memory without threads. The byte count is what the node has
// consumed less what still waits in the output's latency, so positions
// follow the sound as it is heard.
#include <emscripten.h>

#include "platform/audio.h"

// clang-format off
EM_JS(int, webAudioOpen, (int rate), {
    const audio = Module.tundraAudio;
    if (!audio || audio.rate !== rate) return 0;
    audio.context.resume();
    return 1;
});
EM_JS(void, webAudioPost, (const int16_t* pcm, uint32_t bytes), {
    Module.tundraAudio.send(HEAP16.slice(pcm >> 1, (pcm >> 1) + (bytes >> 1)));
});
EM_JS(double, webAudioHeardFrames, (), {
    return Module.tundraAudio.heardFrames();
});
EM_JS(void, webAudioPause, (int paused), {
    Module.tundraAudio.pause(paused !== 0);
});
EM_JS(void, webAudioReset, (), {
    Module.tundraAudio.reset();
});
// A closed output lets the browser rest its audio hardware.
EM_JS(void, webAudioClose, (), {
    Module.tundraAudio.context.suspend();
});
// clang-format on

namespace tundra {

struct SoundOutput {
    bool playing;
};

namespace {

SoundOutput theOutput;

SoundOutput* openWeb(int32_t rate) {
    // One node, at the rate the page opened it at (44,100 Hz).
    if (theOutput.playing || webAudioOpen(rate) == 0) return nullptr;
    return &theOutput;
}

bool playLoopingWeb(SoundOutput* output, const int16_t* ring, uint32_t bytes, const std::atomic<int32_t>*) {
    // The whole ring is sent at the start; after that the player sends each
    // block as it re-renders it (sendWeb).
    webAudioReset();
    webAudioPost(ring, bytes);
    output->playing = true;
    return true;
}

uint64_t positionWeb(SoundOutput*) {
    return static_cast<uint64_t>(webAudioHeardFrames()) * 4;
}

void pauseWeb(SoundOutput*, bool paused) {
    webAudioPause(paused ? 1 : 0);
}

void resetWeb(SoundOutput* output) {
    if (output->playing) webAudioReset();
    output->playing = false;
}

void closeWeb(SoundOutput* output) {
    resetWeb(output);
    webAudioClose();
}

void sendWeb(SoundOutput*, const int16_t* pcm, uint32_t bytes) {
    webAudioPost(pcm, bytes);
}

// The browser moves its audio to whatever output the system uses, so the
// page never sees its device go or the default change.
bool neverChanges(SoundOutput*) {
    return false;
}

const SoundDevice webDevice{openWeb,  playLoopingWeb, positionWeb,  pauseWeb, resetWeb,
                            closeWeb, neverChanges,   neverChanges, 0,        sendWeb};

} // namespace

const SoundDevice& platformSoundDevice() {
    return webDevice;
}

} // namespace tundra
