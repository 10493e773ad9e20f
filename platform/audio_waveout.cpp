// The sound device over wave-out: each output hands the caller's whole ring
// to the system once, as one buffer that loops for ever, and reads the bytes
// played from the system's position, extended past its 32-bit wrap.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <atomic>
#include <new>

#include "platform/audio.h"
#include "platform/wrapping_count.h"

namespace tundra {

struct SoundOutput {
    HWAVEOUT handle;
    WAVEHDR header; // over the whole ring while playing
    bool playing;   // the header is prepared and written
    // The position is read from any thread; its extension is one state.
    CRITICAL_SECTION positionLock;
    WrappingCount played;
    std::atomic<bool> lost; // the position could not be read: the device went away
    UINT defaultAtOpen;     // the wave mapper's preferred device when this output opened
    bool defaultKnown;
};

namespace {

// The message that asks the wave mapper for its preferred device (mmddk.h,
// which mingw does not ship with every version).
#if !defined(DRVM_MAPPER_PREFERRED_GET)
constexpr UINT DRVM_MAPPER_PREFERRED_GET = 0x2000 + 21;
#endif

// The device the wave mapper plays on: the system's default output.
bool preferredDevice(UINT* device) {
    DWORD id = 0;
    DWORD flags = 0;
    if (waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                       DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&id),
                       reinterpret_cast<DWORD_PTR>(&flags)) != MMSYSERR_NOERROR)
        return false;
    *device = id;
    return true;
}

SoundOutput* waveOpen(int32_t rate) {
    if (rate <= 0) return nullptr;
    auto* output = new (std::nothrow) SoundOutput{};
    if (output == nullptr) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    // No callback: the player polls the position, nothing waits on buffers.
    if (waveOutOpen(&output->handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        delete output;
        return nullptr;
    }
    InitializeCriticalSection(&output->positionLock);
    output->defaultKnown = preferredDevice(&output->defaultAtOpen);
    return output;
}

bool wavePlayLooping(SoundOutput* output, const int16_t* ring, uint32_t bytes,
                     const std::atomic<int32_t>* published) {
    if (output == nullptr || ring == nullptr || published == nullptr || bytes < 4 || output->playing)
        return false;
    // The system copies from the ring on a thread of its own, through calls
    // that order memory fully; the writer's release store of `published` is
    // all the ordering this side can add.
    WAVEHDR& header = output->header;
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(ring));
    header.dwBufferLength = bytes - bytes % 4;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu; // the largest count: 2^32 laps of a ring outlast any song
    if (waveOutPrepareHeader(output->handle, &header, sizeof header) != MMSYSERR_NOERROR) return false;
    EnterCriticalSection(&output->positionLock);
    output->played = WrappingCount{};
    LeaveCriticalSection(&output->positionLock);
    if (waveOutWrite(output->handle, &header, sizeof header) != MMSYSERR_NOERROR) {
        waveOutUnprepareHeader(output->handle, &header, sizeof header);
        return false;
    }
    output->playing = true;
    return true;
}

uint64_t wavePosition(SoundOutput* output) {
    if (output == nullptr) return 0;
    EnterCriticalSection(&output->positionLock);
    MMTIME time{};
    time.wType = TIME_BYTES;
    uint32_t low = output->played.lastLow;
    const MMRESULT result = waveOutGetPosition(output->handle, &time, sizeof time);
    if (result == MMSYSERR_NOERROR) {
        // A driver may answer in another unit than the one asked for.
        if (time.wType == TIME_BYTES)
            low = time.u.cb;
        else if (time.wType == TIME_SAMPLES)
            low = time.u.sample * 4;
    } else if (result == MMSYSERR_NODRIVER || result == MMSYSERR_INVALHANDLE || result == MMSYSERR_NOMEM) {
        output->lost.store(true);
    }
    const uint64_t bytes = extendCount(output->played, low);
    LeaveCriticalSection(&output->positionLock);
    return bytes;
}

void wavePause(SoundOutput* output, bool paused) {
    if (output == nullptr || !output->playing) return;
    if (paused)
        waveOutPause(output->handle);
    else
        waveOutRestart(output->handle);
}

void waveReset(SoundOutput* output) {
    if (output == nullptr) return;
    // Marks the looping buffer done: the system reads the ring no more, and
    // its position starts again from zero.
    waveOutReset(output->handle);
    if (output->playing) waveOutUnprepareHeader(output->handle, &output->header, sizeof output->header);
    output->playing = false;
    EnterCriticalSection(&output->positionLock);
    output->played = WrappingCount{};
    LeaveCriticalSection(&output->positionLock);
}

void waveClose(SoundOutput* output) {
    if (output == nullptr) return;
    if (output->playing) waveReset(output);
    waveOutClose(output->handle);
    DeleteCriticalSection(&output->positionLock);
    delete output;
}

bool waveLost(SoundOutput* output) {
    return output != nullptr && output->lost.load();
}

bool waveDefaultMoved(SoundOutput* output) {
    UINT now = 0;
    return output != nullptr && output->defaultKnown && preferredDevice(&now) && now != output->defaultAtOpen;
}

// The system moves the position as it plays: a second without a move while
// playing is no device any more.
const SoundDevice waveOutDevice{waveOpen,  wavePlayLooping, wavePosition,     wavePause, waveReset,
                                waveClose, waveLost,        waveDefaultMoved, 1000,      nullptr};

} // namespace

const SoundDevice& platformSoundDevice() {
    return waveOutDevice;
}

} // namespace tundra
