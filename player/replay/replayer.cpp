#include "player/replay/replayer.h"

#include <cassert>
#include <cstring>

namespace tundra {

void replayerStart(Replayer& replayer, const Song* song, int32_t rate, Voice* voices) {
    assert(keepsLoaderGuarantees(*song));
    replayer.song = song;
    replayer.outputRate = rate;
    replayer.voices = voices;
    replayer.tempoFactor = unitFactor;
    replayer.pitchFactor = unitFactor;

    PlayState& state = replayer.state;
    state = PlayState{};
    state.globalVolume = song->initialGlobalVolume;
    state.nextOrder = -1;
    state.nextRow = -1;
    state.speed = song->defaultSpeed;
    setTempo(replayer, song->defaultBpm);

    // Only the song's own channels take part.
    for (int32_t i = 0; i < song->channelCount; ++i) {
        std::memset(&replayer.channels[i], 0, sizeof(Channel));
        replayer.channels[i].voice = voices != nullptr ? &voices[i] : nullptr;
    }

    std::memset(replayer.finetunes, 0, sizeof replayer.finetunes);
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        for (int32_t j = 0; j < 16; ++j)
            replayer.finetunes[i][j] = song->instruments[i].samples[j]->finetune;

    clearPlayedRows(replayer.end);
    std::memset(replayer.end.loopCounts, 0, sizeof replayer.end.loopCounts);
    replayer.end.endsPassed = 0;
}

void setTempo(Replayer& replayer, int32_t bpm) {
    // The loader refuses a tempo below 1 and the set-tempo effect passes
    // 32..255: no division by zero.
    // This exact order and these single-precision constants give
    // 44100 x 2.5 / bpm rounded down for every bpm from 1 to 255.
    const double x = bpm * static_cast<double>(0.4f);
    const double y = 1000.0 / x;
    const double z = y * replayer.outputRate;
    const double w = z * static_cast<double>(0.001f);
    replayer.state.samplesPerTick = static_cast<int32_t>(w);
    replayer.state.bpm = bpm;
}

void setTempoFactor(Replayer& replayer, int32_t factor) {
    if (factor == replayer.tempoFactor) return;
    replayer.tempoFactor = factor;
    replayer.state.tickFrameCarry = 0;
}

int32_t tickFrames(Replayer& replayer) {
    PlayState& state = replayer.state;
    // samplesPerTick is below 2^19 (192000 x 2.5): the product fits easily.
    const int64_t owed = int64_t{state.samplesPerTick} * unitFactor + state.tickFrameCarry;
    const auto frames = static_cast<int32_t>(owed / replayer.tempoFactor);
    state.tickFrameCarry = static_cast<int32_t>(owed % replayer.tempoFactor);
    // A tick shorter than one frame would never let the mix move on.
    return frames < 1 ? 1 : frames;
}

void replayerSeekToOrder(Replayer& replayer, int32_t order, int64_t orderFrames) {
    PlayState& state = replayer.state;
    state.order = order;
    state.row = 0;
    state.nextOrder = order;
    state.nextRow = 0;
    state.tick = 0;
    state.playedTick = 0;
    state.patternDelay = 0;
    state.tickSamplesLeft = 0;
    state.tickFrameCarry = 0;
    state.ended = false;
    if (orderFrames >= 0) state.songFrames = orderFrames;
    clearPlayedRows(replayer.end);
}

} // namespace tundra
