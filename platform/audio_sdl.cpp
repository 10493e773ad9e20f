// The sound device over SDL2's audio: each output's callback copies from the
// caller's ring, wrapping at its end, and counts the bytes it has handed to
// SDL.
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <new>

#include "platform/audio.h"

namespace tundra {

struct SoundOutput {
    SDL_AudioDeviceID id;
    // Written only while the callback cannot run (device paused and locked).
    const uint8_t* ring;
    uint32_t ringLength; // bytes
    const std::atomic<int32_t>* published;
    std::atomic<uint64_t> playedBytes;
    char* defaultName; // of the system's default output when this one opened; null: unknown
};

namespace {

// SDL's own buffer, in frames: small, so that "handed to SDL" stays within
// about 12 ms of "heard".
constexpr Uint16 deviceBufferFrames = 512;

void fillFromRing(void* data, Uint8* stream, int len) {
    auto* output = static_cast<SoundOutput*>(data);
    if (output->ring == nullptr || output->ringLength == 0 || len <= 0) {
        std::memset(stream, 0, len > 0 ? static_cast<size_t>(len) : 0);
        return;
    }
    // Pairs with the writer's release store after it converted a block.
    output->published->load(std::memory_order_acquire);
    const uint64_t played = output->playedBytes.load(std::memory_order_relaxed);
    uint32_t offset = static_cast<uint32_t>(played % output->ringLength);
    uint32_t left = static_cast<uint32_t>(len);
    uint8_t* out = stream;
    while (left > 0) {
        const uint32_t chunk = left < output->ringLength - offset ? left : output->ringLength - offset;
        std::memcpy(out, output->ring + offset, chunk);
        out += chunk;
        left -= chunk;
        offset = 0;
    }
    // Release: the copy is done before the reader of the position may
    // overwrite those bytes.
    output->playedBytes.store(played + static_cast<uint32_t>(len), std::memory_order_release);
}

// ALSA explains a device that will not open in lines on standard error,
// which the player's tries twice a second would repeat for as long as there
// is none: after the first failure it is told to keep quiet. ALSA is the
// library SDL loaded (if it did), kept loaded by this handle from then on.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
    // The streaming threads of several contexts may look for a device at once.
    static std::atomic<bool> quiet{false};
    if (quiet.load()) return;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    const auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    const bool set = setHandler != nullptr && setHandler(quietAlsaError) == 0;
    if (!set || quiet.exchange(true)) dlclose(alsa);
}

// The name of the system's default output, to be freed with SDL_free; null
// where the driver cannot tell.
char* defaultOutputName() {
    char* name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) return nullptr;
    return name;
}

SoundOutput* sdlOpen(int32_t rate) {
    // SDL counts the subsystem's users: each output holds one reference.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* output = new (std::nothrow) SoundOutput{};
    if (output == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = rate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = deviceBufferFrames;
    wanted.callback = fillFromRing;
    wanted.userdata = output;
    SDL_AudioSpec obtained;
    // No allowed changes: SDL converts if the hardware wants another format.
    output->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->id == 0) {
        quietenAlsa();
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->defaultName = defaultOutputName();
    return output;
}

bool sdlPlayLooping(SoundOutput* output, const int16_t* ring, uint32_t bytes,
                    const std::atomic<int32_t>* published) {
    if (output == nullptr || ring == nullptr || published == nullptr || bytes < 4) return false;
    SDL_LockAudioDevice(output->id);
    output->ring = reinterpret_cast<const uint8_t*>(ring);
    output->ringLength = bytes - bytes % 4;
    output->published = published;
    output->playedBytes.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(output->id);
    SDL_PauseAudioDevice(output->id, 0);
    return true;
}

uint64_t sdlPosition(SoundOutput* output) {
    return output != nullptr ? output->playedBytes.load(std::memory_order_acquire) : 0;
}

void sdlPause(SoundOutput* output, bool paused) {
    if (output == nullptr || output->ring == nullptr) return;
    SDL_PauseAudioDevice(output->id, paused ? 1 : 0);
}

void sdlReset(SoundOutput* output) {
    if (output == nullptr) return;
    // Pausing waits for a running callback; the lock makes the detach
    // visible to the next one.
    SDL_PauseAudioDevice(output->id, 1);
    SDL_LockAudioDevice(output->id);
    output->ring = nullptr;
    output->ringLength = 0;
    output->published = nullptr;
    output->playedBytes.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(output->id);
}

void sdlClose(SoundOutput* output) {
    if (output == nullptr) return;
    sdlReset(output);
    SDL_CloseAudioDevice(output->id);
    SDL_free(output->defaultName);
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// SDL stops a device that is removed or fails, for good.
bool sdlLost(SoundOutput* output) {
    return output != nullptr && SDL_GetAudioDeviceStatus(output->id) == SDL_AUDIO_STOPPED;
}

bool sdlDefaultMoved(SoundOutput* output) {
    if (output == nullptr || output->defaultName == nullptr) return false;
    char* now = defaultOutputName();
    const bool moved = now != nullptr && std::strcmp(now, output->defaultName) != 0;
    SDL_free(now);
    return moved;
}

// SDL calls back every deviceBufferFrames frames: a second without one
// while playing is no device any more.
const SoundDevice sdlDevice{sdlOpen,  sdlPlayLooping, sdlPosition,     sdlPause, sdlReset,
                            sdlClose, sdlLost,        sdlDefaultMoved, 1000,     nullptr};

} // namespace

const SoundDevice& platformSoundDevice() {
    return sdlDevice;
}

} // namespace tundra
