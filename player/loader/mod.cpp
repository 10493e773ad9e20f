// The MOD reader. A MOD is a title, 31 (or 15) sample headers, the song
// length, a restart byte and 128 orders, a signature (31 samples only),
// patterns of 64 rows of four bytes a channel, then the samples' 8-bit data
// one after the other. It becomes the song the XM reader makes of an XM
// file, as the XM tracker makes it: an instrument of one sample for each
// MOD sample, the notes from the stored periods, the Amiga frequency table,
// speed 6 at 125 BPM, every channel in the centre.
#include "player/loader/mod.h"

#include <cstdio>
#include <cstring>

namespace tundra {
namespace {

constexpr int32_t maxChannels = 32;
constexpr int32_t rowsPerPattern = 64;
constexpr int32_t maxOrders = 128;
constexpr int32_t maxVolume = 64;
constexpr size_t titleBytes = 20;
constexpr size_t sampleHeaderBytes = 30;
constexpr size_t cellBytes = 4;
constexpr int32_t centrePanning = 128;
constexpr int16_t modSpeed = 6;
constexpr int16_t modBpm = 125;

// The periods patterns store for the notes without finetune, five octaves
// from the lowest; notePeriods[0] is XM note 24 (0-based) and every
// octave halves the period.
constexpr int32_t notePeriods[60] = {1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907, //
                                     856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453, //
                                     428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226, //
                                     214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113, //
                                     107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57};
constexpr int32_t firstTableNote = 24;
constexpr int32_t noteCount = 96;

// Where the fields lie for each layout.
struct ModOffsets {
    size_t songLength; // then the restart byte, then the orders
    size_t patterns;
};
ModOffsets offsetsOf(int32_t samples) {
    const size_t headers = titleBytes + sampleHeaderBytes * static_cast<size_t>(samples);
    return {headers, headers + 2 + maxOrders + (samples == 31 ? 4 : 0)};
}

// The period of 0-based XM note n, times 4 so that the octaves above the
// table stay whole.
int64_t quadruplePeriod(int32_t n) {
    if (n < firstTableNote) return int64_t{notePeriods[n]} * 16;
    if (n < firstTableNote + 60) return int64_t{notePeriods[n - firstTableNote]} * 4;
    return int64_t{notePeriods[n - 36]} * 2;
}

// The cell note (1..96) nearest to a stored period, as pitch goes (the
// geometric middle between two notes divides them); 0 for no period.
uint8_t periodToNote(int32_t period) {
    if (period == 0) return 0;
    const int64_t x = int64_t{period} * 4;
    int32_t n = 0;
    while (n + 1 < noteCount && quadruplePeriod(n + 1) >= x)
        ++n;
    if (n + 1 < noteCount && x < quadruplePeriod(n) && x * x < quadruplePeriod(n) * quadruplePeriod(n + 1))
        ++n;
    return static_cast<uint8_t>(n + 1);
}

int32_t signatureChannels(const uint8_t* s) {
    static const char* const fourChannels[] = {"M.K.", "M!K!", "M&K!", "FLT4", "N.T.", "FEST"};
    static const char* const eightChannels[] = {"CD81", "OKTA", "OCTA"};
    for (const char* name : fourChannels)
        if (std::memcmp(s, name, 4) == 0) return 4;
    for (const char* name : eightChannels)
        if (std::memcmp(s, name, 4) == 0) return 8;
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (digit(s[0]) && std::memcmp(s + 1, "CHN", 3) == 0) return s[0] - '0';
    if (digit(s[0]) && digit(s[1]) && s[2] == 'C' && (s[3] == 'H' || s[3] == 'N'))
        return (s[0] - '0') * 10 + (s[1] - '0');
    return 0;
}

// Text as names hold it: no control characters before the padding.
bool isText(const uint8_t* p, size_t size) {
    for (size_t k = 0; k < size; ++k)
        if (p[k] != 0 && p[k] < 32) return false;
    return true;
}

bool looksLikeFifteenSamples(const uint8_t* head, size_t size) {
    const ModOffsets at = offsetsOf(15);
    if (size < at.patterns || !isText(head, titleBytes)) return false;
    for (int32_t i = 0; i < 15; ++i) {
        const uint8_t* h = head + titleBytes + sampleHeaderBytes * static_cast<size_t>(i);
        // These files have no finetune: the byte is the high half of the volume.
        if (!isText(h, 22) || u16be(h + 22) > 32768 || h[24] > 15 || h[25] > maxVolume) return false;
    }
    const uint8_t songLength = head[at.songLength];
    if (songLength < 1 || songLength > maxOrders) return false;
    for (int32_t k = 0; k < maxOrders; ++k)
        if (head[at.songLength + 2 + static_cast<size_t>(k)] >= maxOrders) return false;
    return true;
}

// One load: the song being filled, the reader, the layout, and where the
// file ended.
struct Mod {
    Song* song;
    Reader& in;
    const ModLayout& layout;
    int32_t endedInPattern = -1;
    int32_t endedInSample = -1;
    bool emptiedSamples = false; // samples after the end had data
};

int32_t toSigned(uint8_t finetuneNibble) {
    const int32_t n = finetuneNibble & 0x0F;
    return n < 8 ? n : n - 16;
}

void parseSampleHeader(Sample& s, const uint8_t* h, int32_t samples) {
    s.length = uint32_t{u16be(h + 22)} * 2;
    s.finetune = static_cast<int8_t>(toSigned(h[24]) * 16);
    s.volume = h[25] > maxVolume ? maxVolume : h[25];
    const uint32_t loopWords = u16be(h + 26), loopLength = uint32_t{u16be(h + 28)} * 2;
    s.loopStart = loopWords * 2;
    s.loopLength = loopLength;
    // A loop of one word is how the format says "none".
    s.loopMode = loopLength > 2 ? loopForward : loopNone;
    // The oldest 15-sample files give the loop start in bytes.
    if (samples == 15 && s.loopStart + loopLength > s.length && loopWords + loopLength <= s.length)
        s.loopStart = loopWords;
    tidyLoop(s);
    s.bits = 8;
    s.storedBits = 8;
    s.panning = centrePanning;
}

bool readSampleHeaders(Mod& m, const uint8_t* head) {
    Song* song = m.song;
    song->instrumentCount = static_cast<int16_t>(m.layout.samples);
    song->instruments =
        static_cast<Instrument*>(zeroAlloc(static_cast<size_t>(m.layout.samples), sizeof(Instrument)));
    if (!song->instruments) return m.in.outOfMemory();
    for (int32_t i = 0; i < m.layout.samples; ++i) {
        Instrument& ins = song->instruments[i];
        const uint8_t* h = head + titleBytes + sampleHeaderBytes * static_cast<size_t>(i);
        copyName(ins.name, h, 22);
        auto* s = static_cast<Sample*>(zeroAlloc(1, sizeof(Sample)));
        if (!s) return m.in.outOfMemory();
        ins.samples[0] = s;
        ins.sampleCount = 1;
        for (int32_t j = 1; j < 16; ++j)
            ins.samples[j] = &emptySample;
        parseSampleHeader(*s, h, m.layout.samples);
    }
    return true;
}

bool readHeader(Mod& m) {
    Song* song = m.song;
    const ModOffsets at = offsetsOf(m.layout.samples);
    uint8_t head[modHeadBytes];
    if (!m.in.seekTo(0, "module header")) return false;
    if (!m.in.read(head, static_cast<int64_t>(at.patterns)))
        return m.in.fail("the file ends inside the module header");
    if (m.layout.channels < 1) return m.in.fail("channel count %d is below 1", m.layout.channels);
    if (m.layout.channels > maxChannels) return m.in.fail("channel count %d is above 32", m.layout.channels);
    copyName(song->name, head, titleBytes);
    song->format = TUNDRA_FORMAT_MOD;
    if (m.layout.samples == 31)
        std::snprintf(song->formatName, sizeof song->formatName, "MOD %s", m.layout.signature);
    else
        std::snprintf(song->formatName, sizeof song->formatName, "MOD, 15 samples");
    song->initialGlobalVolume = 64;
    song->channelCount = static_cast<int16_t>(m.layout.channels);
    song->defaultSpeed = modSpeed;
    song->defaultBpm = modBpm;
    const uint8_t length = head[at.songLength];
    song->songLength = static_cast<int16_t>(length < 1 ? 1 : length > maxOrders ? maxOrders : length);
    const uint8_t restart = head[at.songLength + 1];
    song->restartPosition = static_cast<int16_t>(restart < song->songLength ? restart : 0);
    std::memcpy(song->orders, head + at.songLength + 2, maxOrders);
    return readSampleHeaders(m, head);
}

int64_t patternBytes(const Song* song) {
    return int64_t{rowsPerPattern} * song->channelCount * static_cast<int64_t>(cellBytes);
}

int64_t sampleDataBytes(const Song* song) {
    int64_t bytes = 0;
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        bytes += song->instruments[i].samples[0]->length;
    return bytes;
}

// The stored patterns: as many as the highest order of all 128 names, the
// format's rule; but some files hold junk in the orders past the song's
// length, and when the file holds the patterns the played orders name and
// not that many, only those.
bool countPatterns(Mod& m) {
    Song* song = m.song;
    int32_t all = 0, played = 0;
    for (int32_t k = 0; k < maxOrders; ++k) {
        if (song->orders[k] >= all) all = song->orders[k] + 1;
        if (k < song->songLength && song->orders[k] >= played) played = song->orders[k] + 1;
    }
    song->usedPatternCount = played;
    song->patternCount = all;
    if (all == played) return true;
    const int64_t samples = sampleDataBytes(song), unit = patternBytes(song);
    const int64_t present = m.in.available(all * unit + samples);
    if (present < 0) return false;
    if (present < all * unit + samples && present >= played * unit + samples) song->patternCount = played;
    return true;
}

void parseCells(PatternCell* cells, const uint8_t* data, int64_t cellCount, int32_t instrumentLimit) {
    for (int64_t c = 0; c < cellCount; ++c) {
        const uint8_t* b = data + c * static_cast<int64_t>(cellBytes);
        PatternCell& cell = cells[c];
        cell.note = periodToNote((b[0] & 0x0F) << 8 | b[1]);
        const int32_t instrument = (b[0] & 0xF0) | b[2] >> 4; // 31 at most, but 8 bits are stored
        cell.instrument = static_cast<uint8_t>(instrument > instrumentLimit ? 0 : instrument);
        cell.effect = b[2] & 0x0F;
        cell.param = b[3];
        // The volume never goes above 64 in the format.
        if (cell.effect == 0x0C && cell.param > maxVolume) cell.param = maxVolume;
        // F00 stops the song in the format's own tracker; a speed of 0
        // would play a row on every tick here. Players go on as before.
        if (cell.effect == 0x0F && cell.param == 0) cell.effect = 0;
    }
}

bool readPatterns(Mod& m) {
    Song* song = m.song;
    if (!countPatterns(m)) return false;
    song->patterns =
        static_cast<Pattern*>(zeroAlloc(static_cast<size_t>(song->patternCount), sizeof(Pattern)));
    if (!song->patterns) return m.in.outOfMemory();
    const int64_t bytes = patternBytes(song), cellCount = bytes / static_cast<int64_t>(cellBytes);
    uint8_t data[rowsPerPattern * maxChannels * cellBytes];
    for (int32_t p = 0; p < song->patternCount; ++p) {
        Pattern& pattern = song->patterns[p];
        pattern.rowCount = rowsPerPattern;
        pattern.cells =
            static_cast<PatternCell*>(zeroAlloc(static_cast<size_t>(cellCount), sizeof(PatternCell)));
        if (!pattern.cells) return m.in.outOfMemory();
        if (m.in.ended()) {
            m.in.countMissing(bytes);
            continue;
        }
        const int64_t present = m.in.readPresent(data, bytes);
        if (present < bytes) m.endedInPattern = p;
        parseCells(pattern.cells, data, present / static_cast<int64_t>(cellBytes),
                   cellInstrumentLimit(song->instrumentCount));
    }
    return true;
}

bool readSampleData(Mod& m, Sample& s, int32_t i) {
    if (m.in.ended()) {
        m.in.countMissing(s.length);
        m.emptiedSamples = true;
        s.length = 0;
        tidyLoop(s);
        return true;
    }
    const int64_t present = m.in.available(s.length);
    if (present < 0) return false;
    if (present < s.length) {
        m.in.countMissing(s.length - present);
        m.endedInSample = i;
        s.length = static_cast<uint32_t>(present);
        tidyLoop(s);
        if (s.length == 0) return true;
    }
    if (!allocateSampleData(s, s.length)) return m.in.outOfMemory();
    if (m.in.sampleLoad) {
        m.in.sampleLoad(s.data, static_cast<int32_t>(s.length), 8, i, 0);
        if (!m.in.skip(s.length, "sample data")) return false;
    } else {
        m.in.read(s.data, s.length);
    }
    widenBytes(s);
    s.bits = 16;
    writeGuardFrame(s);
    return true;
}

bool readSamples(Mod& m) {
    for (int32_t i = 0; i < m.song->instrumentCount; ++i) {
        Sample& s = *const_cast<Sample*>(m.song->instruments[i].samples[0]);
        if (s.length != 0 && !readSampleData(m, s, i)) return false;
    }
    return true;
}

void describeEnd(const Mod& m) {
    const Song* song = m.song;
    const int64_t missing = m.in.missing;
    if (m.endedInPattern >= 0) {
        const int32_t p = m.endedInPattern;
        if (p + 1 < song->patternCount)
            setEarlyEnd(m.song, missing, false,
                        "pattern %d is cut short; pattern %d and after are empty, and so are the instruments",
                        p, p + 1);
        else
            setEarlyEnd(m.song, missing, false, "pattern %d is cut short; the instruments are empty", p);
    } else if (m.endedInSample >= 0) {
        setEarlyEnd(m.song, missing, false, "instrument %d is cut short%s", m.endedInSample + 1,
                    m.emptiedSamples ? "; the instruments after it are empty" : "");
    }
}

} // namespace

ModLayout identifyMod(const uint8_t* head, size_t size) {
    ModLayout layout{};
    if (size >= modHeadBytes) {
        const uint8_t* signature = head + modHeadBytes - 4;
        std::memcpy(layout.signature, signature, 4);
        if (std::memcmp(signature, "FLT8", 4) == 0) {
            layout.samples = 31;
            layout.refusal = "the 8-channel layout of FLT8 files is not supported";
            return layout;
        }
        layout.channels = signatureChannels(signature);
        if (layout.channels > 0) {
            layout.samples = 31;
            return layout;
        }
    }
    std::memset(layout.signature, 0, sizeof layout.signature);
    if (looksLikeFifteenSamples(head, size)) {
        layout.samples = 15;
        layout.channels = 4;
    }
    return layout;
}

bool readMod(Song* song, Reader& in, const ModLayout& layout) {
    if (layout.refusal != nullptr) return in.fail("%s", layout.refusal);
    Mod m{song, in, layout};
    if (!readHeader(m) || !readPatterns(m) || !readSamples(m)) return false;
    describeEnd(m);
    return true;
}

} // namespace tundra
