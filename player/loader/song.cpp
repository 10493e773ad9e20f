/*
 * Checks a loaded song against the loader's guarantees and releases songs. The check goes from the
 * header to the orders, patterns and instruments, since each stage relies on counts and pointers
 * that an earlier one has confirmed. Both halves depend on the same ownership rule: sample slots
 * below sampleCount belong to the instrument, and those from it on hold the shared emptySample.
 */
#include "player/loader/song.h"

#include <cstdlib>

namespace tundra {

// Unused slots are recognised by this object's address, so the whole program must share the one
// instance.
const Sample emptySample{};
const Instrument emptyInstrument{};

namespace {

void sampleRelease(const Sample* sample) {
    // The buffer starts with the room before frame 0.
    if (sample->data) std::free(sample->data - sampleRoomFrames);
    std::free(const_cast<Sample*>(sample));
}

bool patternIsSettled(const Pattern& pattern) {
    return pattern.rowCount >= 1 && pattern.rowCount <= 256 && pattern.cells != nullptr;
}

bool cellsAreSettled(const Pattern& pattern, int32_t channels, int32_t instrumentLimit) {
    for (int64_t k = 0; k < int64_t{pattern.rowCount} * channels; ++k) {
        const PatternCell& cell = pattern.cells[k];
        // Notes 97 to 254 are refused; effect, parameter and volume bytes are not looked at, as
        // any value is allowed there.
        if ((cell.note > 96 && cell.note != 255) || cell.instrument > instrumentLimit) return false;
    }
    return true;
}

bool envelopeIsSettled(const Envelope& envelope) {
    const int32_t count = envelope.pointCount;
    if (count > 12) return false;
    // A single point gives no line to follow, so an envelope with fewer than two must have every
    // type bit clear.
    if (count < 2 && envelope.type != 0) return false;
    if ((envelope.type & envelopeSustain) && envelope.sustain >= count) return false;
    if ((envelope.type & envelopeLoop) && (envelope.loopStart >= count || envelope.loopEnd >= count))
        return false;
    for (int32_t k = 0; k < count; ++k) {
        if (envelope.points[k].value > 64) return false;
        // Equal neighbouring positions pass; only a step backwards is refused.
        if (k > 0 && envelope.points[k].position < envelope.points[k - 1].position) return false;
    }
    return true;
}

bool sampleIsSettled(const Sample& sample) {
    const bool loopMode =
        sample.loopMode == loopNone || sample.loopMode == loopForward || sample.loopMode == loopPingPong;
    // Summed in 64 bits so that a wrapped 32-bit sum cannot pass as inside. For an empty sample
    // this forces both loop fields to 0.
    const bool inside = uint64_t{sample.loopStart} + sample.loopLength <= sample.length;
    const bool data = (sample.data != nullptr) == (sample.length != 0);
    return loopMode && inside && data && (sample.loopLength != 0 || sample.length == 0);
}

bool instrumentIsSettled(const Instrument& instrument) {
    if (instrument.sampleCount < 0 || instrument.sampleCount > 16) return false;
    for (int32_t j = 0; j < 16; ++j) {
        const Sample* sample = instrument.samples[j];
        // All 16 slots must be filled, also the unused ones. Owned samples alone go through
        // sampleIsSettled, which would refuse emptySample for its loopMode of 0.
        if (sample == nullptr || (j >= instrument.sampleCount && sample != &emptySample)) return false;
        if (j < instrument.sampleCount && !sampleIsSettled(*sample)) return false;
    }
    return envelopeIsSettled(instrument.volumeEnvelope) && envelopeIsSettled(instrument.panningEnvelope);
}

bool headerIsSettled(const Song& song) {
    return song.channelCount >= 1 && song.channelCount <= 32 && song.songLength >= 1 &&
           song.songLength <= 256 && song.restartPosition >= 0 && song.restartPosition < song.songLength &&
           song.defaultBpm >= 1 && song.initialGlobalVolume == 64 && song.instrumentCount >= 0 &&
           song.instrumentCount <= maxSongInstruments &&
           (song.instrumentCount == 0 || song.instruments != nullptr) && song.patterns != nullptr &&
           song.patternCount >= song.usedPatternCount;
}

} // namespace

bool keepsLoaderGuarantees(const Song& song) {
    // This has to come first: it bounds songLength to the 256 entries of orders and confirms the
    // tables that the loops below walk through.
    if (!headerIsSettled(song)) return false;
    for (int32_t i = 0; i < song.songLength; ++i)
        if (song.orders[i] >= song.patternCount) return false;
    // With 40 instruments the limit is 128, with 200 it is 200.
    const int32_t instrumentLimit = cellInstrumentLimit(song.instrumentCount);
    // The pattern's own check runs before its cells are read, so a null cells pointer or a bad row
    // count ends the test first.
    for (int32_t p = 0; p < song.patternCount; ++p)
        if (!patternIsSettled(song.patterns[p]) ||
            !cellsAreSettled(song.patterns[p], song.channelCount, instrumentLimit))
            return false;
    for (int32_t i = 0; i < song.instrumentCount; ++i)
        if (!instrumentIsSettled(song.instruments[i])) return false;
    return true;
}

// Works on a half-built song as long as its records were zero-filled: null tables, samples and
// cells are passed over. Contents are freed before the table that points to them. An owned slot
// must never hold emptySample, because it would be handed to free.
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
