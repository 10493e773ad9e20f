#include "player/loader/song.h"

#include <cstdlib>

Sample emptySample;
Instrument emptyInstrument;

void songSetTempo(Song* song, int32_t bpm) {
    if (!song) return;
    // A tempo below 1 would divide by zero or go negative; the loader refuses
    // such files and the set-tempo effect passes 32..255, so this is a floor
    // against misuse only.
    if (bpm < 1) bpm = 1;
    // This exact order and these single-precision constants give
    // 44100 x 2.5 / bpm rounded down for every bpm from 1 to 255.
    const double x = bpm * static_cast<double>(0.4f);
    const double y = 1000.0 / x;
    const double z = y * outputRate;
    const double w = z * static_cast<double>(0.001f);
    song->samplesPerTick = static_cast<int32_t>(w);
}

static void sampleRelease(Sample* sample) {
    // The buffer starts 8 frames of room before frame 0.
    if (sample->data) std::free(sample->data - 8);
    std::free(sample);
}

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
