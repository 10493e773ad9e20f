// The sound device over SDL2's audio: the callback copies from the caller's
// ring, wrapping at its end, and counts the bytes it has handed to SDL.
#include "platform/audio.h"

#include <SDL.h>

#include <cstring>

namespace {

// SDL's own buffer, in frames: small, so that "handed to SDL" stays within
// about 12 ms of "heard".
constexpr Uint16 deviceBufferFrames = 512;

SDL_AudioDeviceID deviceId = 0;
bool audioInitialised = false;

// Written only while the callback cannot run (device paused and locked).
const uint8_t* ringBytes = nullptr;
uint32_t ringLength = 0; // bytes
const std::atomic<int32_t>* publishedIndex = nullptr;

std::atomic<uint64_t> playedBytes{0};

void fillFromRing(void*, Uint8* stream, int len) {
    if (ringBytes == nullptr || ringLength == 0 || len <= 0) {
        std::memset(stream, 0, len > 0 ? static_cast<size_t>(len) : 0);
        return;
    }
    // Pairs with the writer's release store after it converted a block.
    publishedIndex->load(std::memory_order_acquire);
    const uint64_t played = playedBytes.load(std::memory_order_relaxed);
    uint32_t offset = static_cast<uint32_t>(played % ringLength);
    uint32_t left = static_cast<uint32_t>(len);
    uint8_t* out = stream;
    while (left > 0) {
        const uint32_t chunk = left < ringLength - offset ? left : ringLength - offset;
        std::memcpy(out, ringBytes + offset, chunk);
        out += chunk;
        left -= chunk;
        offset = 0;
    }
    // Release: the copy is done before the reader of the position may
    // overwrite those bytes.
    playedBytes.store(played + static_cast<uint32_t>(len), std::memory_order_release);
}

bool sdlOpen(int32_t rate) {
    if (deviceId != 0) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audioInitialised = true;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = deviceBufferFrames;
    wanted.callback = fillFromRing;
    SDL_AudioSpec obtained;
    // No allowed changes: SDL converts if the hardware wants another format.
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (deviceId == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised = false;
        return false;
    }
    return true;
}

bool sdlPlayLooping(const int16_t* ring, uint32_t bytes, const std::atomic<int32_t>* published) {
    if (deviceId == 0 || ring == nullptr || published == nullptr || bytes < 4) return false;
    SDL_LockAudioDevice(deviceId);
    ringBytes = reinterpret_cast<const uint8_t*>(ring);
    ringLength = bytes - bytes % 4;
    publishedIndex = published;
    playedBytes.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(deviceId);
    SDL_PauseAudioDevice(deviceId, 0);
    return true;
}

uint64_t sdlPosition() {
    return playedBytes.load(std::memory_order_acquire);
}

void sdlReset() {
    if (deviceId == 0) return;
    // Pausing waits for a running callback; the lock makes the detach
    // visible to the next one.
    SDL_PauseAudioDevice(deviceId, 1);
    SDL_LockAudioDevice(deviceId);
    ringBytes = nullptr;
    ringLength = 0;
    publishedIndex = nullptr;
    playedBytes.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(deviceId);
}

void sdlClose() {
    if (deviceId != 0) {
        sdlReset();
        SDL_CloseAudioDevice(deviceId);
        deviceId = 0;
    }
    if (audioInitialised) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised = false;
    }
}

const SoundDevice sdlDevice{sdlOpen, sdlPlayLooping, sdlPosition, sdlReset, sdlClose};
const SoundDevice* installed = nullptr;

} // namespace

const SoundDevice& soundDevice() {
    return installed ? *installed : sdlDevice;
}
void setSoundDevice(const SoundDevice* device) {
    installed = device;
}
