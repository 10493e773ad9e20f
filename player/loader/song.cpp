#include "player/loader/song.h"

#include <cstdlib>

namespace tundra {

const Sample emptySample{};
const Instrument emptyInstrument{};

namespace {

void sampleRelease(const Sample* sample) {
    // The buffer starts with the room before frame 0.
    if (sample->data) std::free(sample->data - sampleRoomFrames);
    std::free(const_cast<Sample*>(sample));
}

} // namespace

void songRelease(Song* song) {
    if (!song) return;
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; ++i) {
            Instrument& instrument = song->instruments[i];
            // Slots from sampleCount on hold emptySample and are not ours.
            for (int32_t j = 0; j < instrument.sampleCount && j < 16; ++j)
                if (instrument.samples[j]) sampleRelease(instrument.samples[j]);
        }
        std::free(song->instruments);
    }
    if (song->patterns) {
        for (int32_t p = 0; p < song->patternCount; ++p)
            if (song->patterns[p].cells) std::free(song->patterns[p].cells);
        std::free(song->patterns);
    }
    std::free(song);
}

} // namespace tundra
