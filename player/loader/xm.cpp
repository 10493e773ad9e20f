// The XM reader: one pass from front to back through the bounded reader.
// A file that ends early plays what it holds (reader.h); a single clean-up
// per record then settles notes, envelopes and loops so that the replayer
// and the mixer need no defensive checks.
#include "player/loader/xm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/loader/reader.h"

namespace tundra {
namespace {

// XM's own limits.
constexpr int32_t maxChannels = 32;
constexpr int32_t maxOrders = 256;
constexpr int32_t maxPatterns = 256;
constexpr int32_t maxRows = 256;
constexpr int32_t maxSamples = 16;
constexpr int32_t maxEnvelopePoints = 12;
constexpr int32_t unstoredPatternRows = 64;
// Headers whose size the file states: a stated size below the usual one
// cannot hold the header's fields, and is read as the usual one.
constexpr uint32_t patternHeaderBytes = 9;
constexpr uint32_t sampleHeaderBytes = 40;
// Sample data after a sample header whose reserved byte is this: a 16-byte
// table of steps, then one 4-bit index into it per frame (two a byte, the
// low nibble first), each step added to the frame before.
constexpr uint8_t fourBitPacking = 0xAD;
// Versions before 1.04 laid the file out differently.
constexpr uint16_t firstVersion = 0x0100;
constexpr uint16_t layoutVersion = 0x0104;

enum class EndedIn { nothing, header, patternHeader, patternData, instrument, sample };

// One load: the song being filled, the reader, and where the file ended.
struct Xm {
    Song* song;
    Reader& in;
    int32_t storedPatterns = 0;
    EndedIn endedIn = EndedIn::nothing;
    int32_t endIndex = 0;  // the pattern or instrument (0-based)
    int32_t endSample = 0; // the sample (0-based) within instrument endIndex
    bool endExact = false; // nothing of unknown size follows the end

    void endAt(EndedIn where, int32_t index, int32_t sample, bool exact) {
        if (endedIn != EndedIn::nothing) return;
        endedIn = where;
        endIndex = index;
        endSample = sample;
        endExact = exact;
    }
};

// ---- module header ---------------------------------------------------

bool settleHeader(Song* song, Reader& in, int32_t storedPatterns) {
    if (song->channelCount < 1) return in.fail("channel count %d is below 1", song->channelCount);
    if (song->channelCount > maxChannels) return in.fail("channel count %d is above 32", song->channelCount);
    if (song->songLength < 1) return in.fail("song length %d is below 1", song->songLength);
    if (storedPatterns > maxPatterns) return in.fail("pattern count %d is above 256", storedPatterns);
    if (song->defaultBpm < 1) return in.fail("default BPM %d is below 1", song->defaultBpm);
    if (song->songLength > maxOrders) song->songLength = maxOrders;
    if (song->restartPosition < 0 || song->restartPosition >= song->songLength) song->restartPosition = 0;
    if (song->instrumentCount < 0) song->instrumentCount = 0;
    // Later instruments could never sound.
    if (song->instrumentCount > maxSongInstruments) song->instrumentCount = maxSongInstruments;
    return true;
}

bool readHeader(Xm& x) {
    Song* song = x.song;
    uint8_t h[80];
    if (!x.in.seekTo(0, "module header")) return false;
    if (!x.in.read(h, sizeof h)) return x.in.fail("the file ends inside the module header");
    const uint16_t version = u16(h + 58);
    if (version >= firstVersion && version < layoutVersion)
        return x.in.fail("XM version %X.%02X is not supported", version >> 8, version & 0xFF);
    copyName(song->name, h + 17, 20);
    copyName(song->trackerName, h + 38, 20);
    song->format = TUNDRA_FORMAT_XM;
    std::snprintf(song->formatName, sizeof song->formatName, "XM %X.%02X", version >> 8, version & 0xFF);
    song->initialGlobalVolume = 64;

    const uint32_t headerSize = u32(h + 60);
    song->songLength = static_cast<int16_t>(u16(h + 64));
    song->restartPosition = static_cast<int16_t>(u16(h + 66));
    song->channelCount = static_cast<int16_t>(u16(h + 68));
    x.storedPatterns = u16(h + 70);
    song->instrumentCount = static_cast<int16_t>(u16(h + 72));
    song->flags = u16(h + 74);
    song->defaultSpeed = static_cast<int16_t>(u16(h + 76));
    song->defaultBpm = static_cast<int16_t>(u16(h + 78));
    if (!x.in.read(song->orders, sizeof song->orders)) x.endAt(EndedIn::header, 0, 0, false);
    if (!settleHeader(song, x.in, x.storedPatterns)) return false;
    return x.in.ended() || x.in.seekTo(60 + static_cast<int64_t>(headerSize), "first pattern");
}

// ---- patterns --------------------------------------------------------

void settleCell(PatternCell& cell, const uint8_t fields[5], int32_t instrumentLimit) {
    cell.note = fields[0];
    if (cell.note == 97)
        cell.note = 255; // key off
    else if (cell.note > 97 && cell.note < 255)
        cell.note = 0; // no such note: the note map has 96 entries
    cell.instrument = fields[1] > instrumentLimit ? 0 : fields[1];
    cell.volume = fields[2];
    cell.effect = fields[3];
    cell.param = fields[4];
}

// Decodes packed cells within the packed data; a cell that would run past its
// end stops the decoding and stays empty, like every cell after it.
void unpackCells(const uint8_t* data, size_t size, PatternCell* cells, int32_t cellCount,
                 int32_t instrumentLimit) {
    size_t at = 0;
    for (int32_t c = 0; c < cellCount && at < size; ++c) {
        uint8_t fields[5] = {};
        const uint8_t first = data[at];
        if (first & 0x80) {
            size_t need = 1;
            for (int bit = 0; bit < 5; ++bit)
                need += (first >> bit) & 1;
            if (at + need > size) return;
            ++at;
            for (int bit = 0; bit < 5; ++bit)
                if (first & (1 << bit)) fields[bit] = data[at++];
        } else {
            if (at + 5 > size) return;
            std::memcpy(fields, data + at, 5);
            at += 5;
        }
        settleCell(cells[c], fields, instrumentLimit);
    }
}

bool emptyPattern(Pattern& pattern, int32_t channels, Reader& in) {
    pattern.rowCount = unstoredPatternRows;
    pattern.cells = static_cast<PatternCell*>(
        zeroAlloc(static_cast<size_t>(unstoredPatternRows * channels), sizeof(PatternCell)));
    return pattern.cells ? true : in.outOfMemory();
}

// Reads pattern p; false only when the load fails.
bool readPattern(Xm& x, int32_t p) {
    Song* song = x.song;
    Pattern& pattern = song->patterns[p];
    const int64_t start = x.in.position();
    uint8_t h[patternHeaderBytes];
    if (!x.in.read(h, sizeof h)) {
        x.endAt(EndedIn::patternHeader, p, 0, false);
        return emptyPattern(pattern, song->channelCount, x.in);
    }
    const uint32_t headerLength = u32(h);
    const int32_t rows = u16(h + 5);
    const uint16_t packedSize = u16(h + 7);
    if (rows > maxRows) return x.in.fail("pattern %d has %d rows, above 256", p, rows);
    if (headerLength > patternHeaderBytes && !x.in.seekTo(start + headerLength, "pattern data")) return false;
    // No row at all would leave the replayer nothing to read; such a pattern
    // plays as 64 empty rows, and whatever data it stores is passed over.
    if (rows == 0)
        return emptyPattern(pattern, song->channelCount, x.in) && x.in.skip(packedSize, "next pattern");

    const int32_t cellCount = rows * song->channelCount;
    pattern.rowCount = rows;
    pattern.cells = static_cast<PatternCell*>(zeroAlloc(static_cast<size_t>(cellCount), sizeof(PatternCell)));
    if (!pattern.cells) return x.in.outOfMemory();
    uint8_t data[65535];
    const int64_t present = x.in.readPresent(data, packedSize);
    if (present < packedSize)
        x.endAt(EndedIn::patternData, p, 0, p + 1 == x.storedPatterns && song->instrumentCount == 0);
    unpackCells(data, static_cast<size_t>(present), pattern.cells, cellCount,
                cellInstrumentLimit(song->instrumentCount));
    return true;
}

bool readPatterns(Xm& x) {
    Song* song = x.song;
    int32_t highest = -1;
    for (int32_t i = 0; i < song->songLength; ++i)
        if (song->orders[i] > highest) highest = song->orders[i];
    song->usedPatternCount = highest + 1;
    song->patternCount =
        x.storedPatterns > song->usedPatternCount ? x.storedPatterns : song->usedPatternCount;
    song->patterns =
        static_cast<Pattern*>(zeroAlloc(static_cast<size_t>(song->patternCount), sizeof(Pattern)));
    if (!song->patterns && song->patternCount > 0) return x.in.outOfMemory();
    for (int32_t p = 0; p < song->patternCount; ++p) {
        const bool stored = p < x.storedPatterns;
        // Past the end, a stored pattern lacks its header at least.
        if (stored && x.in.ended()) x.in.countMissing(patternHeaderBytes);
        if (stored && !x.in.ended() ? !readPattern(x, p)
                                    : !emptyPattern(song->patterns[p], song->channelCount, x.in))
            return false;
    }
    return true;
}

// ---- instruments -----------------------------------------------------

// Settles one envelope so that the envelope step never overflows or indexes
// past its points.
void tidyEnvelope(Envelope& envelope) {
    for (EnvelopePoint& point : envelope.points)
        if (point.value > 64) point.value = 64; // more would overflow the 16.16 arithmetic
    if (envelope.pointCount > maxEnvelopePoints) envelope.pointCount = maxEnvelopePoints;
    // A point before its predecessor would make the step add its increment forever.
    EnvelopePoint* points = envelope.points;
    for (int32_t k = 1; k < envelope.pointCount; ++k)
        if (points[k].position < points[k - 1].position) points[k].position = points[k - 1].position;
    if (envelope.pointCount < 2) envelope.type = 0;
    if (envelope.sustain >= envelope.pointCount) envelope.type &= static_cast<uint8_t>(~envelopeSustain);
    if (envelope.loopStart >= envelope.pointCount || envelope.loopEnd >= envelope.pointCount)
        envelope.type &= static_cast<uint8_t>(~envelopeLoop);
}

// The instrument header up to its sample count: its size, name and type.
constexpr size_t instrumentHeaderStart = 29;
// The instrument header after the sample count: the sample header size,
// the note map, the envelopes, the auto-vibrato and the fadeout.
constexpr size_t instrumentHeaderRest = 4 + 96 + 48 + 48 + 16;

// Fills the instrument from its header; returns the sample header size.
uint32_t parseInstrumentHeader(Instrument& ins, const uint8_t* h) {
    const uint8_t* p = h + 4;
    std::memcpy(ins.noteMap, p, 96);
    p += 96;
    for (int32_t k = 0; k < maxEnvelopePoints; ++k, p += 4)
        ins.volumeEnvelope.points[k] = {u16(p), u16(p + 2)};
    for (int32_t k = 0; k < maxEnvelopePoints; ++k, p += 4)
        ins.panningEnvelope.points[k] = {u16(p), u16(p + 2)};
    ins.volumeEnvelope.pointCount = p[0];
    ins.panningEnvelope.pointCount = p[1];
    ins.volumeEnvelope.sustain = p[2];
    ins.volumeEnvelope.loopStart = p[3];
    ins.volumeEnvelope.loopEnd = p[4];
    ins.panningEnvelope.sustain = p[5];
    ins.panningEnvelope.loopStart = p[6];
    ins.panningEnvelope.loopEnd = p[7];
    ins.volumeEnvelope.type = p[8];
    ins.panningEnvelope.type = p[9];
    ins.vibratoType = p[10];
    ins.vibratoSweep = p[11];
    ins.vibratoDepth = p[12];
    ins.vibratoRate = p[13];
    ins.fadeout = static_cast<uint16_t>(u16(p + 14) << 1);
    tidyEnvelope(ins.volumeEnvelope);
    tidyEnvelope(ins.panningEnvelope);
    const uint32_t sampleHeaderSize = u32(h);
    return sampleHeaderSize > sampleHeaderBytes ? sampleHeaderSize : sampleHeaderBytes;
}

// How a sample's data is stored in the file.
struct SampleStorage {
    bool oddByte;   // a 16-bit sample of odd byte length: one byte more follows its frames
    bool fourBit;   // packed as 4-bit steps (fourBitPacking)
    int64_t stored; // bytes of its frames' data in the file
};

// Fills the sample from its 40-byte header and brings lengths and loop to
// frames.
SampleStorage parseSampleHeader(Sample& s, const uint8_t* h) {
    s.length = u32(h);
    s.loopStart = u32(h + 4);
    s.loopLength = u32(h + 8);
    s.volume = h[12];
    s.finetune = static_cast<int8_t>(h[13]);
    const uint8_t type = h[14];
    s.loopMode = loopNone;
    s.bits = 8;
    if (type & 1) s.loopMode = loopForward;
    if (type & 2) s.loopMode = loopPingPong; // both loop bits: ping-pong
    if (type & 0x10) s.bits = 16;
    s.storedBits = s.bits;
    SampleStorage storage{s.bits == 16 && (s.length & 1), s.bits == 8 && h[17] == fourBitPacking, 0};
    if (s.bits == 16) {
        s.length >>= 1;
        s.loopStart >>= 1;
        s.loopLength >>= 1;
    }
    storage.stored = storage.fourBit ? 16 + (int64_t{s.length} + 1) / 2 : int64_t{s.length} * (s.bits / 8);
    tidyLoop(s);
    s.panning = h[15];
    s.relativeNote = static_cast<int8_t>(h[16]);
    copyName(s.name, h + 18, 22);
    return storage;
}

void deltaDecode(Sample& s) {
    uint16_t previous = 0;
    for (uint32_t k = 0; k < s.length; ++k) {
        previous = static_cast<uint16_t>(previous + static_cast<uint16_t>(s.data[k]));
        s.data[k] = static_cast<int16_t>(previous);
    }
}

// Unpacks the sample's frames from 4-bit packed data.
bool unpackFourBit(Sample& s, Reader& in) {
    const int64_t used = 16 + (int64_t{s.length} + 1) / 2;
    auto* packed = static_cast<uint8_t*>(zeroAlloc(static_cast<size_t>(used), 1));
    if (!packed) return in.outOfMemory();
    in.read(packed, used);
    const auto* steps = reinterpret_cast<const int8_t*>(packed);
    auto* frames = reinterpret_cast<uint8_t*>(s.data);
    uint8_t value = 0;
    for (uint32_t k = 0; k < s.length; ++k) {
        const uint8_t byte = packed[16 + k / 2];
        value = static_cast<uint8_t>(value + steps[k % 2 == 0 ? byte & 0x0F : byte >> 4]);
        frames[k] = value;
    }
    std::free(packed);
    return true;
}

// Frames of the stored data that the file holds, shortening the sample to
// them when it ends early.
bool cutToPresent(Xm& x, Sample& s, const SampleStorage& storage, int32_t i, int32_t j) {
    const int64_t present = x.in.available(storage.stored);
    if (present < 0) return false;
    if (present == storage.stored) return true;
    x.in.countMissing(storage.stored - present);
    x.endAt(EndedIn::sample, i, j, i + 1 == x.song->instrumentCount);
    const int64_t frames = storage.fourBit ? (present > 16 ? (present - 16) * 2 : 0) : present / (s.bits / 8);
    if (frames < s.length) s.length = static_cast<uint32_t>(frames);
    tidyLoop(s);
    return true;
}

bool readSampleData(Xm& x, Sample& s, const SampleStorage& storage, int32_t i, int32_t j) {
    if (!cutToPresent(x, s, storage, i, j)) return false;
    if (s.length == 0) return true;
    if (!allocateSampleData(s, s.length)) return x.in.outOfMemory();
    const int64_t byteCount = int64_t{s.length} * (s.bits / 8);
    SampleLoadCallback callback = x.in.sampleLoad;
    if (callback) {
        callback(s.data, static_cast<int32_t>(byteCount), s.bits, i, j);
        if (!x.in.skip(storage.fourBit ? storage.stored : byteCount, "sample data")) return false;
    } else if (storage.fourBit) {
        if (!unpackFourBit(s, x.in)) return false;
    } else {
        x.in.read(s.data, byteCount);
    }
    if (s.bits == 8) {
        widenBytes(s);
        s.bits = 16;
    } else {
        auto* bytes = reinterpret_cast<const uint8_t*>(s.data);
        for (uint32_t k = 0; k < s.length; ++k)
            s.data[k] = static_cast<int16_t>(u16(bytes + 2 * k));
    }
    if (!callback && !storage.fourBit) deltaDecode(s);
    writeGuardFrame(s);
    return true;
}

void fillEmptySlots(Instrument& ins) {
    for (int32_t j = ins.sampleCount; j < maxSamples; ++j)
        ins.samples[j] = &emptySample;
}

// Reads instrument i's `count` sample headers of `headerSize` bytes, then
// their data. A sample whose header the file lacks is not made.
bool readSamples(Xm& x, int32_t i, int32_t count, uint32_t headerSize) {
    Instrument& ins = x.song->instruments[i];
    Sample* samples[maxSamples] = {}; // the slots, writable while loading
    SampleStorage storage[maxSamples] = {};
    for (int32_t j = 0; j < count; ++j) {
        uint8_t h[sampleHeaderBytes];
        if (!x.in.read(h, sizeof h)) {
            // No data follows the headers: every sample of it is silent.
            x.endAt(EndedIn::instrument, i, 0, false);
            x.in.countMissing(int64_t{count - j - 1} * headerSize);
            break;
        }
        if (headerSize > sampleHeaderBytes && !x.in.skip(headerSize - sampleHeaderBytes, "sample header"))
            return false;
        samples[j] = static_cast<Sample*>(zeroAlloc(1, sizeof(Sample)));
        if (!samples[j]) return x.in.outOfMemory();
        ins.samples[j] = samples[j];
        ins.sampleCount = j + 1;
        storage[j] = parseSampleHeader(*samples[j], h);
    }
    fillEmptySlots(ins);
    for (int32_t j = 0; j < ins.sampleCount; ++j) {
        Sample& s = *samples[j];
        if (x.in.ended()) {
            // Known to be missing: the data of a sample whose header was read.
            x.in.countMissing(storage[j].stored);
            s.length = 0;
            tidyLoop(s);
            continue;
        }
        if (!readSampleData(x, s, storage[j], i, j)) return false;
        // The odd byte of a 16-bit sample is passed over, so that what
        // follows is read from the right place.
        if (storage[j].oddByte && !x.in.skip(1, "sample data")) return false;
    }
    return true;
}

bool readInstrument(Xm& x, int32_t i) {
    Instrument& ins = x.song->instruments[i];
    const int64_t start = x.in.position();
    uint8_t h[instrumentHeaderStart + instrumentHeaderRest];
    if (!x.in.read(h, instrumentHeaderStart)) {
        x.endAt(EndedIn::instrument, i, 0, false);
        fillEmptySlots(ins);
        return true;
    }
    copyName(ins.name, h + 4, 22);
    const int64_t headerEnd = start + u32(h);
    const int32_t sampleCount = u16(h + 27);
    if (sampleCount > maxSamples)
        return x.in.fail("instrument %d has %d samples, above 16", i + 1, sampleCount);
    if (sampleCount == 0 || !x.in.read(h + instrumentHeaderStart, instrumentHeaderRest)) {
        if (sampleCount != 0) x.endAt(EndedIn::instrument, i, 0, false);
        fillEmptySlots(ins);
        return x.in.ended() || x.in.seekTo(headerEnd, "instrument's end");
    }
    const uint32_t sampleHeaderSize = parseInstrumentHeader(ins, h + instrumentHeaderStart);
    return x.in.seekTo(headerEnd, "first sample header") && readSamples(x, i, sampleCount, sampleHeaderSize);
}

bool readInstruments(Xm& x) {
    Song* song = x.song;
    if (song->instrumentCount <= 0) return true;
    song->instruments =
        static_cast<Instrument*>(zeroAlloc(static_cast<size_t>(song->instrumentCount), sizeof(Instrument)));
    if (!song->instruments) return x.in.outOfMemory();
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        if (x.in.ended()) {
            fillEmptySlots(song->instruments[i]);
            x.in.countMissing(instrumentHeaderStart); // the least an instrument takes
        } else if (!readInstrument(x, i)) {
            return false;
        }
    }
    return true;
}

// ---- where the file ended ----------------------------------------------

// "pattern 5 and after are empty", or "pattern 5 is empty" for the last.
void patternsFrom(char* to, size_t size, int32_t first, int32_t stored) {
    if (first + 1 < stored)
        std::snprintf(to, size, "pattern %d and after are empty", first);
    else
        std::snprintf(to, size, "pattern %d is empty", first);
}

void describeEnd(const Xm& x) {
    const int32_t p = x.endIndex, instruments = x.song->instrumentCount;
    const char* andInstruments = instruments > 0 ? ", and so are the instruments" : "";
    const int64_t missing = x.in.missing;
    const bool atLeast = !x.endExact;
    char patterns[64];
    switch (x.endedIn) {
    case EndedIn::nothing: return;
    case EndedIn::header:
        if (x.storedPatterns == 0 && instruments == 0)
            return setEarlyEnd(x.song, missing, atLeast, "the order table is cut short");
        return setEarlyEnd(x.song, missing, atLeast, "every %s is empty",
                           x.storedPatterns == 0 ? "instrument"
                           : instruments == 0    ? "pattern"
                                                 : "pattern and instrument");
    case EndedIn::patternHeader:
        patternsFrom(patterns, sizeof patterns, p, x.storedPatterns);
        return setEarlyEnd(x.song, missing, atLeast, "%s%s", patterns, andInstruments);
    case EndedIn::patternData:
        if (p + 1 < x.storedPatterns) {
            patternsFrom(patterns, sizeof patterns, p + 1, x.storedPatterns);
            return setEarlyEnd(x.song, missing, atLeast, "pattern %d is cut short; %s%s", p, patterns,
                               andInstruments);
        }
        return setEarlyEnd(x.song, missing, atLeast, "pattern %d is cut short%s", p,
                           instruments > 0 ? "; the instruments are empty" : "");
    case EndedIn::instrument:
        return setEarlyEnd(x.song, missing, atLeast, "instrument %d %s empty", p + 1,
                           p + 1 < instruments ? "and after are" : "is");
    case EndedIn::sample:
        if (p + 1 < instruments)
            return setEarlyEnd(x.song, missing, atLeast,
                               "instrument %d is cut short at sample %d; instrument %d and after are empty",
                               p + 1, x.endSample + 1, p + 2);
        return setEarlyEnd(x.song, missing, atLeast, "instrument %d is cut short at sample %d", p + 1,
                           x.endSample + 1);
    }
}

} // namespace

bool readXm(Song* song, Reader& in) {
    Xm x{song, in};
    if (!readHeader(x) || !readPatterns(x) || !readInstruments(x)) return false;
    describeEnd(x);
    return true;
}

} // namespace tundra
