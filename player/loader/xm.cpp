// The XM reader: one pass from front to back through the stream layer.
// Every read is checked for its full length and every seek for its range, so
// a damaged or hostile file fails with a reason instead of leaving fields
// half read; a single clean-up per record then settles notes, envelopes and
// loops so that the replayer and the mixer need no defensive checks.
#include "player/loader/xm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tundra {
namespace {

// XM's own limits.
constexpr int32_t maxChannels = 32;
constexpr int32_t maxOrders = 256;
constexpr int32_t maxPatterns = 256;
constexpr int32_t maxRows = 256;
constexpr int32_t maxInstruments = 128;
constexpr int32_t maxSamples = 16;
constexpr int32_t maxEnvelopePoints = 12;
constexpr int64_t maxPosition = INT32_MAX;
constexpr int32_t unstoredPatternRows = 64;

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16;
}

// The one way bytes come in: full reads and range-checked seeks. The first
// failure's reason goes to the caller's buffer.
struct Reader {
    Stream* stream;
    char* error;
    size_t errorSize;
    SampleLoadCallback sampleLoad; // the load's sample source, or null: the file's own data

    bool fail(const char* format, ...) {
        if (error != nullptr && errorSize > 0) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(error, errorSize, format, args);
            va_end(args);
        }
        return false;
    }
    bool outOfMemory() { return fail("out of memory"); }

    bool read(void* buffer, int64_t count, const char* what) {
        if (count <= 0) return true;
        if (count > INT32_MAX) return fail("%s is too large", what);
        if (streamRead(buffer, static_cast<int32_t>(count), stream) != count)
            return fail("the file ends inside the %s", what);
        return true;
    }
    bool seekTo(int64_t target, const char* what) {
        if (target < 0 || target > maxPosition) return fail("the %s lies outside the file's range", what);
        if (streamSeek(stream, static_cast<int32_t>(target), 0) != 0)
            return fail("cannot seek to the %s", what);
        return true;
    }
    int64_t position() { return streamTell(stream); }
    // Skipping past the end is allowed; the next read then fails.
    bool skip(int64_t count, const char* what) { return seekTo(position() + count, what); }
};

void* zeroAlloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

// A stored name: at most `size` bytes, up to the first NUL, without trailing
// spaces, terminated.
void copyName(char* to, const uint8_t* from, size_t size) {
    size_t n = 0;
    while (n < size && from[n] != 0) {
        to[n] = static_cast<char>(from[n]);
        ++n;
    }
    while (n > 0 && to[n - 1] == ' ')
        --n;
    to[n] = '\0';
}

// ---- module header ---------------------------------------------------

bool readHeader(Song* song, Reader& in, int32_t& storedPatterns) {
    static const char magic[] = "Extended Module: ";
    uint8_t text[60];
    if (!in.seekTo(0, "module header") || !in.read(text, 17, "module header")) return false;
    if (std::memcmp(text, magic, 17) != 0) return in.fail("not an XM file (the magic text differs)");
    if (!in.read(text + 17, 60 - 17, "module header")) return false;
    copyName(song->name, text + 17, 20);
    copyName(song->trackerName, text + 38, 20);

    song->initialGlobalVolume = 64;

    uint8_t h[20 + 256];
    if (!in.seekTo(60, "module header") || !in.read(h, sizeof h, "module header")) return false;
    const uint32_t headerSize = u32(h);
    song->songLength = static_cast<int16_t>(u16(h + 4));
    song->restartPosition = static_cast<int16_t>(u16(h + 6));
    song->channelCount = static_cast<int16_t>(u16(h + 8));
    storedPatterns = u16(h + 10);
    song->instrumentCount = static_cast<int16_t>(u16(h + 12));
    song->flags = u16(h + 14);
    song->defaultSpeed = static_cast<int16_t>(u16(h + 16));
    song->defaultBpm = static_cast<int16_t>(u16(h + 18));
    std::memcpy(song->orders, h + 20, 256);

    if (song->channelCount < 1) return in.fail("channel count %d is below 1", song->channelCount);
    if (song->channelCount > maxChannels) return in.fail("channel count %d is above 32", song->channelCount);
    if (song->songLength < 1) return in.fail("song length %d is below 1", song->songLength);
    if (storedPatterns > maxPatterns) return in.fail("pattern count %d is above 256", storedPatterns);
    if (song->instrumentCount > maxInstruments)
        return in.fail("instrument count %d is above 128", song->instrumentCount);
    if (song->defaultBpm < 1) return in.fail("default BPM %d is below 1", song->defaultBpm);
    if (song->songLength > maxOrders) song->songLength = maxOrders;
    if (song->restartPosition < 0 || song->restartPosition >= song->songLength) song->restartPosition = 0;
    if (song->instrumentCount < 0) song->instrumentCount = 0;

    return in.seekTo(60 + static_cast<int64_t>(headerSize), "first pattern");
}

// ---- patterns --------------------------------------------------------

// Decodes packed cells within the packed data; a cell that would run past its
// end stops the decoding and stays empty, like every cell after it.
void unpackCells(const uint8_t* data, size_t size, PatternCell* cells, int32_t cellCount) {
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
        PatternCell& cell = cells[c];
        cell.note = fields[0];
        if (cell.note == 97)
            cell.note = 255; // key off
        else if (cell.note > 97 && cell.note < 255)
            cell.note = 0; // no such note: the note map has 96 entries
        cell.instrument = fields[1] > 128 ? 0 : fields[1];
        cell.volume = fields[2];
        cell.effect = fields[3];
        cell.param = fields[4];
    }
}

bool emptyPattern(Pattern& pattern, int32_t channels, Reader& in) {
    pattern.rowCount = unstoredPatternRows;
    pattern.cells = static_cast<PatternCell*>(
        zeroAlloc(static_cast<size_t>(unstoredPatternRows * channels), sizeof(PatternCell)));
    return pattern.cells ? true : in.outOfMemory();
}

bool readPattern(Song* song, Reader& in, int32_t p) {
    uint8_t h[9];
    if (!in.read(h, 9, "pattern header")) return false;
    const int32_t rows = u16(h + 5);
    const uint16_t packedSize = u16(h + 7);
    if (rows > maxRows) return in.fail("pattern %d has %d rows, above 256", p, rows);
    Pattern& pattern = song->patterns[p];
    // No row at all would leave the replayer nothing to read; such a pattern
    // plays as 64 empty rows, and whatever data it stores is passed over.
    if (rows == 0)
        return emptyPattern(pattern, song->channelCount, in) && in.skip(packedSize, "next pattern");

    const int32_t cellCount = rows * song->channelCount;
    pattern.rowCount = rows;
    pattern.cells = static_cast<PatternCell*>(zeroAlloc(static_cast<size_t>(cellCount), sizeof(PatternCell)));
    if (!pattern.cells) return in.outOfMemory();
    if (packedSize == 0) return true;
    uint8_t data[65535];
    if (!in.read(data, packedSize, "pattern data")) return false;
    unpackCells(data, packedSize, pattern.cells, cellCount);
    return true;
}

bool readPatterns(Song* song, Reader& in, int32_t storedPatterns) {
    int32_t highest = -1;
    for (int32_t i = 0; i < song->songLength; ++i)
        if (song->orders[i] > highest) highest = song->orders[i];
    song->usedPatternCount = highest + 1;
    song->patternCount = storedPatterns > song->usedPatternCount ? storedPatterns : song->usedPatternCount;
    song->patterns =
        static_cast<Pattern*>(zeroAlloc(static_cast<size_t>(song->patternCount), sizeof(Pattern)));
    if (!song->patterns && song->patternCount > 0) return in.outOfMemory();
    for (int32_t p = 0; p < storedPatterns; ++p)
        if (!readPattern(song, in, p)) return false;
    for (int32_t p = storedPatterns; p < song->usedPatternCount; ++p)
        if (!emptyPattern(song->patterns[p], song->channelCount, in)) return false;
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

bool readInstrumentHeader(Instrument& ins, Reader& in) {
    uint8_t h[4 + 96 + 48 + 48 + 16];
    if (!in.read(h, sizeof h, "instrument header")) return false;
    const uint8_t* p = h + 4; // the sample header size is not used: sample headers are 40 bytes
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
    return true;
}

// Reads one 40-byte sample header and brings lengths and loop to frames.
// `oddByte` tells whether a 16-bit sample stores an odd byte length.
bool readSampleHeader(Sample& s, Reader& in, bool& oddByte) {
    uint8_t h[40];
    if (!in.read(h, 40, "sample header")) return false;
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
    if (s.loopMode == loopNone) {
        s.loopStart = 0;
        s.loopLength = s.length;
    }
    oddByte = s.bits == 16 && (s.length & 1);
    if (s.bits == 16) {
        s.length >>= 1;
        s.loopStart >>= 1;
        s.loopLength >>= 1;
    }
    if (s.loopLength == 0) {
        s.loopStart = 0;
        s.loopLength = s.length;
        s.loopMode = loopNone;
    }
    // Keep the loop, and so the guard frame after it, inside the sample.
    if (s.loopStart >= s.length) {
        s.loopMode = loopNone;
        s.loopStart = 0;
        s.loopLength = s.length;
    } else if (static_cast<uint64_t>(s.loopStart) + s.loopLength > s.length) {
        s.loopLength = s.length - s.loopStart;
    }
    s.panning = h[15];
    s.relativeNote = static_cast<int8_t>(h[16]);
    copyName(s.name, h + 18, 22);
    return true;
}

bool readSampleData(Sample& s, Reader& in, int32_t instrument, int32_t sample) {
    const int64_t byteCount = s.bits == 16 ? int64_t{s.length} * 2 : int64_t{s.length};
    // Make sure the file holds the data before allocating for it, so that a
    // header claiming gigabytes in a small file costs nothing.
    const int64_t start = in.position();
    uint8_t last;
    if (start < 0 || start + byteCount - 1 > maxPosition)
        return in.fail("sample %d of instrument %d is larger than the file", sample + 1, instrument + 1);
    if (!in.seekTo(start + byteCount - 1, "sample data") || !in.read(&last, 1, "sample data") ||
        !in.seekTo(start, "sample data"))
        return false;

    auto* buffer = static_cast<int16_t*>(zeroAlloc(size_t{s.length} + 2 * sampleRoomFrames, sizeof(int16_t)));
    if (!buffer) return in.outOfMemory();
    s.data = buffer + sampleRoomFrames;
    auto* bytes = reinterpret_cast<uint8_t*>(s.data);
    if (in.sampleLoad) {
        in.sampleLoad(s.data, static_cast<int32_t>(byteCount), s.bits, instrument, sample);
        if (!in.skip(byteCount, "sample data")) return false;
    } else if (!in.read(bytes, byteCount, "sample data")) {
        return false;
    }
    if (s.bits == 8) {
        // Widen in place from the back: frame k takes byte k in its high half.
        for (int64_t k = s.length - 1; k >= 0; --k)
            s.data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k] << 8));
        s.bits = 16;
    } else {
        for (uint32_t k = 0; k < s.length; ++k)
            s.data[k] = static_cast<int16_t>(u16(bytes + 2 * k));
    }
    if (!in.sampleLoad) {
        uint16_t previous = 0;
        for (uint32_t k = 0; k < s.length; ++k) {
            previous = static_cast<uint16_t>(previous + static_cast<uint16_t>(s.data[k]));
            s.data[k] = static_cast<int16_t>(previous);
        }
    }
    const uint32_t loopEnd = s.loopStart + s.loopLength; // within length after the header's clean-up
    if (s.loopMode == loopPingPong)
        s.data[loopEnd] = s.data[loopEnd - 1];
    else if (s.loopMode == loopForward)
        s.data[loopEnd] = s.data[s.loopStart];
    return true;
}

bool readInstrument(Song* song, Reader& in, int32_t i) {
    Instrument& ins = song->instruments[i];
    const int64_t start = in.position();
    uint8_t h[29]; // header size, name, type, sample count
    if (!in.read(h, sizeof h, "instrument header")) return false;
    copyName(ins.name, h + 4, 22);
    const int64_t headerEnd = start + u32(h);
    const int32_t sampleCount = u16(h + 27);
    if (sampleCount > maxSamples)
        return in.fail("instrument %d has %d samples, above 16", i + 1, sampleCount);
    ins.sampleCount = sampleCount;
    if (sampleCount == 0) {
        for (const Sample*& slot : ins.samples)
            slot = &emptySample;
        return in.seekTo(headerEnd, "instrument's end");
    }
    if (!readInstrumentHeader(ins, in) || !in.seekTo(headerEnd, "first sample header")) return false;

    bool oddByte[maxSamples] = {};
    Sample* samples[maxSamples] = {}; // the slots, writable while loading
    for (int32_t j = 0; j < sampleCount; ++j) {
        samples[j] = static_cast<Sample*>(zeroAlloc(1, sizeof(Sample)));
        ins.samples[j] = samples[j];
        if (!samples[j]) return in.outOfMemory();
        if (!readSampleHeader(*samples[j], in, oddByte[j])) return false;
    }
    for (int32_t j = sampleCount; j < maxSamples; ++j)
        ins.samples[j] = &emptySample;
    for (int32_t j = 0; j < sampleCount; ++j) {
        Sample& s = *samples[j];
        if (s.length != 0 && !readSampleData(s, in, i, j)) return false;
        // A 16-bit sample of odd byte length: pass over the odd byte so that
        // what follows is read from the right place.
        if (oddByte[j] && !in.skip(1, "sample data")) return false;
    }
    return true;
}

bool readInstruments(Song* song, Reader& in) {
    if (song->instrumentCount <= 0) return true;
    song->instruments =
        static_cast<Instrument*>(zeroAlloc(static_cast<size_t>(song->instrumentCount), sizeof(Instrument)));
    if (!song->instruments) return in.outOfMemory();
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        if (!readInstrument(song, in, i)) return false;
    return true;
}

// Fills the zero-filled song from the stream; false, with the reason given
// to the reader, when the file is not a playable XM song.
bool readXm(Song* song, Reader& in) {
    int32_t storedPatterns = 0;
    return readHeader(song, in, storedPatterns) && readPatterns(song, in, storedPatterns) &&
           readInstruments(song, in);
}

void setError(char* error, size_t errorSize, const char* text) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", text);
}

} // namespace

Song* loadXm(Stream* stream, SampleLoadCallback sampleLoad, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    auto* song = static_cast<Song*>(zeroAlloc(1, sizeof(Song)));
    if (!song) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    Reader in{stream, error, errorSize, sampleLoad};
    const bool read = readXm(song, in);
    if (!read) {
        songRelease(song);
        return nullptr;
    }
    return song;
}

} // namespace tundra
