#include "player/playback.h"

#include <cstring>

#include "player/mixer/mixer.h"
#include "player/replay/channel.h"

void playbackReset(Song* song) {
    if (song == nullptr) return;

    rampLength = outputRate * 128 / 44100;
    rampLengthInv = 1.0f / static_cast<float>(rampLength);

    std::memset(voiceTable, 0, sizeof(voiceTable));
    for (int i = 0; i < voiceCount; ++i) {
        voiceTable[i].index = i;
        voiceTable[i].step.integer = 1; // one sample frame per output frame
    }

    song->globalVolume = song->initialGlobalVolume;
    song->nextOrder = -1;
    song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->order = 0;
    song->tickSamplesLeft = 0;
    song->tick = 0;
    song->patternDelay = 0;
    songSetTempo(song, song->defaultBpm);

    // Only the song's own channels take part; the loader refuses more than
    // the table holds, the clamp keeps a hand-built song inside it too.
    int32_t channels = song->channelCount;
    if (channels > channelCapacity) channels = channelCapacity;
    for (int32_t i = 0; i < channels; ++i) {
        std::memset(&channelTable[i], 0, sizeof(Channel));
        channelTable[i].voice = &voiceTable[i];
    }
}

void playbackMix(Song* song, float* out, int32_t frames) {
    if (song == nullptr || out == nullptr || frames <= 0) return;
    int32_t left = song->tickSamplesLeft;
    int32_t done = 0;
    while (done < frames) {
        if (left <= 0) {
            if (song->tickHandler != nullptr) song->tickHandler(song);
            left = song->samplesPerTick;
            // A tick shorter than one frame would never let the mix move on.
            if (left < 1) left = 1;
        }
        const int32_t span = left < frames - done ? left : frames - done;
        mixVoices(out + 2 * static_cast<int64_t>(done), span);
        done += span;
        left -= span;
    }
    song->tickSamplesLeft = left;
}
