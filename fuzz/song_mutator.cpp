// The song fuzzers' mutator: an input is read as a song (xm::parseModule),
// changed as a song would be edited (a cell, an order, a pattern's length,
// an envelope point, a sample loop, the tempo) and written back with the XM
// writer, so that almost every input loads and reaches the replayer and the
// mixer. Now and then the bytes are mutated as bytes instead, so that songs
// the model cannot express (a stated size that lies, a cut file) still turn
// up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "tools/xmwriter/xmparse.h"
#include "tools/xmwriter/xmwriter.h"

// Turns one fuzzer input into another by parsing it to a module, applying one or more random edits
// and serialising the result into the caller's buffer. mutateOnce picks an editing function by
// weight; crossOver instead moves one part of a second song into the first. A single Rng, made
// from the seed libFuzzer hands in, is passed by reference through the edits, so adding or
// removing one draw changes what later edits do for the same seed. Both paths end in writeModule,
// which gives up sample data to meet the size limit and returns 0 when that is not enough.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Rng {
    std::minstd_rand engine;
    explicit Rng(unsigned seed) : engine(seed) {}
    // 0 .. n - 1; 0 for n <= 0.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(engine() % static_cast<unsigned>(n)); }
    // True for n of 1 or less as well, since below() then gives 0.
    bool oneIn(int n) { return below(n) == 0; }
    uint8_t byte() { return static_cast<uint8_t>(engine()); }
    // A byte the player treats specially more often than a random one would.
    uint8_t param() {
        // A uniform byte has a zero high nibble one time in 16, and likewise a zero low one; the
        // two middle cases raise each to more than one in four.
        switch (below(4)) {
        case 0: return byte();
        case 1: return static_cast<uint8_t>(below(16)); // low nibble only
        case 2: return static_cast<uint8_t>(below(16) << 4);
        default: return static_cast<uint8_t>(below(16) << 4 | below(16));
        }
    }
};

using xm::Module;

// ---- cells -------------------------------------------------------------

uint8_t randomNote(Rng& r) {
    // The second draw happens only when the first fails: 8/64 key-off, 7/64 empty, and the other
    // 49/64 a note from 1 to 96.
    if (r.oneIn(8)) return xm::keyOff;
    if (r.oneIn(8)) return 0;
    return static_cast<uint8_t>(1 + r.below(96));
}

uint8_t randomVolumeByte(Rng& r) {
    switch (r.below(3)) {
    case 0: return 0;
    // 0x41 is 65 values, so this ends at 0x50; the default case covers 0x60 to 0xFF. 0x01 to 0x0F
    // and 0x51 to 0x5F are not produced here.
    case 1: return static_cast<uint8_t>(0x10 + r.below(0x41));  // set volume 0..64
    default: return static_cast<uint8_t>(0x60 + r.below(0xA0)); // the column's effects
    }
}

uint8_t randomInstrument(const Module& m, Rng& r) {
    if (r.oneIn(6)) return 0;
    // Reaches one number past the last instrument: with three stored, 1 to 4 can come up, and 4
    // names one that does not exist. The cap of 255 keeps the number within the cell's byte.
    return static_cast<uint8_t>(1 + r.below(std::min<int>(static_cast<int>(m.instruments.size()) + 1, 255)));
}

// A pattern with at least one row, or null.
xm::Pattern* somePattern(Module& m, Rng& r) {
    if (m.patterns.empty()) return nullptr;
    xm::Pattern& p = m.patterns[static_cast<size_t>(r.below(static_cast<int>(m.patterns.size())))];
    // An empty pattern is not drawn again, so null can come back even when other patterns have
    // rows. Callers must treat null as no edit.
    return p.rows > 0 ? &p : nullptr;
}

bool mutateCell(Module& m, Rng& r) {
    xm::Pattern* p = somePattern(m, r);
    if (!p) return false;
    xm::Cell& c = p->cell(r.below(p->rows), r.below(m.channels));
    switch (r.below(7)) {
    case 0: c.note = randomNote(r); break;
    case 1: c.instrument = randomInstrument(m, r); break;
    case 2: c.volume = randomVolumeByte(r); break;
    case 3: c.effect = static_cast<uint8_t>(r.below(36)); break;
    case 4: c.param = r.param(); break;
    case 5: c = xm::Cell{}; break;
    default:
        c = xm::Cell(randomNote(r), randomInstrument(m, r), randomVolumeByte(r),
                     static_cast<uint8_t>(r.below(36)), r.param());
    }
    return true;
}

// Copies one row over another, within a pattern or between two.
bool copyRow(Module& m, Rng& r) {
    xm::Pattern* from = somePattern(m, r);
    xm::Pattern* to = somePattern(m, r);
    if (!from || !to) return false;
    const int source = r.below(from->rows), target = r.below(to->rows);
    for (int ch = 0; ch < m.channels; ++ch) {
        const xm::Cell* c = from->findCell(source, ch);
        // A cell found only in the target row is blanked, so the copy is exact. Where neither row
        // has one, nothing is written, which avoids storing blank cells.
        if (c || to->findCell(target, ch)) to->cell(target, ch) = c ? *c : xm::Cell{};
    }
    return true;
}

// ---- orders, patterns, song settings -----------------------------------

bool mutateOrders(Module& m, Rng& r) {
    const int patterns = static_cast<int>(m.patterns.size());
    // With at least one order this is an existing entry, so an insert lands before it and never
    // after the last. The overwrite below needs that entry to exist, and the erase keeps the final
    // one for that reason.
    const auto at = m.orders.begin() + r.below(static_cast<int>(m.orders.size()));
    // Can name the pattern just past the last one, so unstored patterns get ordered too. With 256
    // patterns the top draw, 256, wraps to 0 in the cast.
    const auto entry = static_cast<uint8_t>(r.oneIn(8) ? r.byte() : r.below(patterns + 1));
    switch (r.below(4)) {
    case 0:
        if (m.orders.size() < 256) m.orders.insert(at, entry);
        break;
    case 1:
        if (m.orders.size() > 1) m.orders.erase(at);
        break;
    case 2: *at = entry; break;
    default: m.restart = r.oneIn(8) ? r.byte() : r.below(static_cast<int>(m.orders.size()));
    }
    return true;
}

int randomRowCount(Rng& r) {
    // 64 stands twice, which doubles its share of the table draws. Neither path gives 0; a pattern
    // without rows comes from mutatePatterns.
    static const int counts[] = {1, 2, 3, 8, 16, 32, 64, 64, 128, 256};
    if (r.oneIn(4)) return 1 + r.below(256);
    return counts[r.below(10)];
}

// Drops the cells that lie outside the pattern's rows or the module's channels.
void trimCells(xm::Pattern& p, int channels) {
    // Only ever shrinks: the stored rows may be fewer than p.rows and a stored row shorter than
    // the channel count, and both are left that way.
    if (p.cells.size() > static_cast<size_t>(p.rows)) p.cells.resize(static_cast<size_t>(p.rows));
    for (auto& row : p.cells)
        if (row.size() > static_cast<size_t>(channels)) row.resize(static_cast<size_t>(channels));
}

bool mutatePatterns(Module& m, Rng& r) {
    switch (r.below(4)) {
    case 0:
        if (m.patterns.size() < 256) {
            xm::Pattern copy;
            if (!m.patterns.empty() && r.oneIn(2))
                copy = m.patterns[static_cast<size_t>(r.below(static_cast<int>(m.patterns.size())))];
            else
                copy.rows = randomRowCount(r);
            m.patterns.push_back(std::move(copy));
        }
        return true;
    case 1:
        // Taking the last pattern keeps the numbers of the others. Orders that name the removed
        // one stay, so the song may then order a pattern it does not store.
        if (!m.patterns.empty()) m.patterns.pop_back();
        return true;
    default:
        if (m.patterns.empty()) return false;
        xm::Pattern& p = m.patterns[static_cast<size_t>(r.below(static_cast<int>(m.patterns.size())))];
        // The row count has to be set before trimCells, which reads it; a count of 0 drops all the
        // pattern's cells.
        p.rows = r.oneIn(16) ? 0 : randomRowCount(r);
        trimCells(p, m.channels);
        return true;
    }
}

bool mutateSongSettings(Module& m, Rng& r) {
    switch (r.below(5)) {
    case 0: m.speed = r.oneIn(8) ? r.byte() : r.below(32); break;
    case 1: m.bpm = r.oneIn(16) ? r.byte() : 32 + r.below(224); break;
    case 2: m.flags ^= 1; break; // linear or Amiga periods
    case 3:
        // Half the time any count from 1 to 32, otherwise a step of -2 to +2 held to that range:
        // from 1 channel, a step of -2 gives -1 and is clamped back to 1.
        m.channels = r.oneIn(2) ? 1 + r.below(32) : std::clamp(m.channels + r.below(5) - 2, 1, 32);
        for (xm::Pattern& p : m.patterns)
            trimCells(p, m.channels);
        break;
    default: {
        // The name's bytes are the fuzz targets' choices (rate, steps, seeks).
        std::string& name = m.name;
        // Padding with zeros first gives a short or empty name all 20 places, so the write below
        // stays in bounds and can reach byte 19, which fuzz_song reads for its factor pair.
        name.resize(20, '\0');
        name[static_cast<size_t>(r.below(20))] = static_cast<char>(r.byte());
    }
    }
    return true;
}

// ---- instruments -------------------------------------------------------

xm::Instrument* someInstrument(Module& m, Rng& r) {
    if (m.instruments.empty()) return nullptr;
    return &m.instruments[static_cast<size_t>(r.below(static_cast<int>(m.instruments.size())))];
}

xm::Sample* someSample(Module& m, Rng& r) {
    xm::Instrument* ins = someInstrument(m, r);
    if (!ins || ins->samples.empty()) return nullptr;
    return &ins->samples[static_cast<size_t>(r.below(static_cast<int>(ins->samples.size())))];
}

bool mutateEnvelope(Module& m, Rng& r) {
    xm::Instrument* ins = someInstrument(m, r);
    if (!ins || ins->samples.empty()) return false; // only instruments with samples store envelopes
    xm::Envelope& e = r.oneIn(2) ? ins->volumeEnvelope : ins->panningEnvelope;
    const int count = static_cast<int>(e.points.size());
    switch (r.below(6)) {
    case 0:
        if (count < 12) {
            // New points are placed relative to the last, so positions normally do not go
            // backwards. The sum can pass 16 bits, though: 65530 plus a step of 10 is stored as 4.
            const uint16_t after = count > 0 ? e.points.back().position : 0;
            e.points.emplace_back(static_cast<uint16_t>(after + r.below(r.oneIn(8) ? 65536 : 40)),
                                  static_cast<uint16_t>(r.below(r.oneIn(8) ? 256 : 65)));
        }
        break;
    case 1:
        if (count > 0) e.points.erase(e.points.begin() + r.below(count));
        break;
    case 2:
        if (count > 0) {
            // One field is set without looking at the neighbouring points, so this edit can put
            // positions out of order.
            xm::EnvelopePoint& p = e.points[static_cast<size_t>(r.below(count))];
            if (r.oneIn(2))
                p.value = static_cast<uint16_t>(r.below(r.oneIn(8) ? 65536 : 65));
            else
                p.position = static_cast<uint16_t>(r.below(r.oneIn(8) ? 65536 : 256));
        }
        break;
    case 3: e.on = !e.on; break;
    case 4:
        e.sustain = r.oneIn(2);
        // count itself is allowed, an index one past the last point, as it is for the loop points
        // below.
        e.sustainPoint = static_cast<uint8_t>(r.below(count + 1));
        break;
    default:
        e.loop = r.oneIn(2);
        e.loopStart = static_cast<uint8_t>(r.below(count + 1));
        // Keeps the end between loopStart and count. With 4 points and a start of 3, the draw is
        // below(2), giving an end of 3 or 4.
        e.loopEnd = static_cast<uint8_t>(e.loopStart + r.below(count + 1 - e.loopStart));
    }
    return true;
}

std::vector<int16_t> waveform(Rng& r, int frames, int bits) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    // Frames are held as int16_t at either width, so the amplitude must follow bits: 120 stays
    // inside the signed 8-bit range. About a quarter of the frames are noise, the rest a square
    // wave.
    const int amplitude = bits == 16 ? 30000 : 120;
    const int period = 2 + r.below(64);
    for (int k = 0; k < frames; ++k)
        out[static_cast<size_t>(k)] =
            static_cast<int16_t>(r.oneIn(4) ? r.below(2 * amplitude) - amplitude
                                            : (k % period < period / 2 ? amplitude : -amplitude));
    return out;
}

void resizeSample(xm::Sample& s, Rng& r) {
    static const int lengths[] = {0, 1, 2, 3, 4, 7, 16, 64, 256, 1000};
    // Doubling plus one always grows, even from nothing: 0 becomes 1, and 1000 becomes 2001.
    // Growth has no limit here; writeModule cuts samples back if the file gets too large. The loop
    // fields are not adjusted to the new length.
    const int frames = r.oneIn(4) ? static_cast<int>(s.frames.size()) * 2 + 1 : lengths[r.below(10)];
    if (frames <= static_cast<int>(s.frames.size())) {
        s.frames.resize(static_cast<size_t>(frames));
        return;
    }
    const std::vector<int16_t> more = waveform(r, frames - static_cast<int>(s.frames.size()), s.bits);
    s.frames.insert(s.frames.end(), more.begin(), more.end());
}

void mutateLoop(xm::Sample& s, Rng& r) {
    const int length = static_cast<int>(s.frames.size());
    s.loop = static_cast<xm::Loop>(r.below(3));
    s.loopStart = static_cast<uint32_t>(r.below(length + 2));
    // Usually the loop ends at most one frame past the sample: with 100 frames and a start of 10,
    // the length is 1 to 91. A start at or past the end gives length 1. One time in eight the
    // start is ignored and the length is 0 to 103.
    s.loopLength = static_cast<uint32_t>(
        r.oneIn(8) ? r.below(length + 4)
                   : r.below(length + 1 - std::min<int>(length, static_cast<int>(s.loopStart))) + 1);
}

void changeBits(xm::Sample& s) {
    for (int16_t& f : s.frames)
        f = static_cast<int16_t>(s.bits == 8 ? f * 256 : f >> 8);
    // Must follow the loop, which reads the old width to choose the direction: 120 at 8 bits
    // becomes 30720, and 30000 at 16 bits becomes 117.
    s.bits = s.bits == 8 ? 16 : 8;
}

bool mutateSample(Module& m, Rng& r) {
    xm::Sample* s = someSample(m, r);
    if (!s) return false;
    switch (r.below(8)) {
    case 0: resizeSample(*s, r); break;
    case 1:
    case 2: mutateLoop(*s, r); break;
    case 3: changeBits(*s); break;
    case 4: s->relativeNote = static_cast<int8_t>(r.oneIn(4) ? r.byte() : r.below(49) - 24); break;
    case 5: s->finetune = static_cast<int8_t>(r.byte()); break;
    case 6: s->volume = static_cast<uint8_t>(r.oneIn(8) ? r.byte() : r.below(65)); break;
    default: s->panning = r.byte();
    }
    return true;
}

xm::Sample newSample(Rng& r) {
    xm::Sample s;
    s.bits = r.oneIn(2) ? 8 : 16;
    s.frames = waveform(r, 1 + r.below(256), s.bits);
    // Needs the frames in place, since the loop is drawn from their count; the waveform in turn
    // needs bits.
    mutateLoop(s, r);
    s.relativeNote = static_cast<int8_t>(r.below(25) - 12);
    return s;
}

bool mutateInstrument(Module& m, Rng& r) {
    switch (r.below(6)) {
    case 0:
        if (m.instruments.size() < 255) {
            xm::Instrument& ins = m.instruments.emplace_back();
            ins.samples.push_back(newSample(r));
        }
        return true;
    case 1:
        // Later instruments move down one place while cells keep their numbers, so existing notes
        // can come to name a different instrument.
        if (!m.instruments.empty())
            m.instruments.erase(m.instruments.begin() + r.below(static_cast<int>(m.instruments.size())));
        return true;
    default: break;
    }
    xm::Instrument* ins = someInstrument(m, r);
    if (!ins) return false;
    switch (r.below(6)) {
    case 0:
        if (ins->samples.size() < 16) ins->samples.push_back(newSample(r));
        break;
    case 1:
        if (!ins->samples.empty())
            ins->samples.erase(ins->samples.begin() + r.below(static_cast<int>(ins->samples.size())));
        break;
    // The usual range is the 16 samples an instrument may hold, not the number it has, so a note
    // can map to a sample that is absent.
    case 2: ins->noteMap[r.below(96)] = static_cast<uint8_t>(r.oneIn(8) ? r.byte() : r.below(16)); break;
    case 3: ins->fadeout = static_cast<uint16_t>(r.oneIn(4) ? r.below(65536) : r.below(4096)); break;
    case 4: ins->vibratoType = static_cast<uint8_t>(r.oneIn(8) ? r.byte() : r.below(4)); break;
    default: {
        uint8_t* fields[] = {&ins->vibratoSweep, &ins->vibratoDepth, &ins->vibratoRate};
        *fields[r.below(3)] = r.oneIn(2) ? r.byte() : static_cast<uint8_t>(r.below(16));
    }
    }
    return true;
}

// ---- the whole -------------------------------------------------------

bool mutateOnce(Module& m, Rng& r) {
    // Weights out of 16: cells 5, row copies 1, orders 2, patterns 1, settings 2, envelopes 2,
    // samples 2, instruments 1.
    switch (r.below(16)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return mutateCell(m, r);
    case 5: return copyRow(m, r);
    case 6:
    case 7: return mutateOrders(m, r);
    case 8: return mutatePatterns(m, r);
    case 9:
    case 10: return mutateSongSettings(m, r);
    case 11:
    case 12: return mutateEnvelope(m, r);
    case 13:
    case 14: return mutateSample(m, r);
    default: return mutateInstrument(m, r);
    }
}

// Halves the longest sample; false when no sample has frames left to lose.
bool shrinkLongestSample(Module& m) {
    xm::Sample* longest = nullptr;
    for (xm::Instrument& ins : m.instruments)
        for (xm::Sample& s : ins.samples)
            if (!longest || s.frames.size() > longest->frames.size()) longest = &s;
    if (!longest || longest->frames.empty()) return false;
    longest->frames.resize(longest->frames.size() / 2);
    return true;
}

// Writes the module into `data` (at most maxSize bytes), shrinking samples
// until it fits; 0 when it cannot be made to fit.
size_t writeModule(Module& m, uint8_t* data, size_t maxSize) {
    // Ends because each further round takes at least one frame from some sample. Patterns are not
    // cut, so a song whose patterns alone exceed maxSize ends with 0. `data` is written only on
    // success, but `m` keeps its shortened samples.
    for (;;) {
        std::vector<uint8_t> bytes;
        try {
            bytes = m.bytes();
        } catch (const std::invalid_argument&) {
            return 0; // a model the writer refuses: a mutator fault, but never a crash of the fuzzer
        }
        if (bytes.size() <= maxSize) {
            std::memcpy(data, bytes.data(), bytes.size());
            return bytes.size();
        }
        if (!shrinkLongestSample(m)) return 0;
    }
}

// Takes one part of `other` into `m`: a pattern, an instrument or the orders.
void crossOver(Module& m, const Module& other, Rng& r) {
    switch (r.below(3)) {
    case 0:
        if (!other.patterns.empty()) {
            xm::Pattern p =
                other.patterns[static_cast<size_t>(r.below(static_cast<int>(other.patterns.size())))];
            // The other song may have more channels than `m`, and its extra cells have no place
            // here.
            trimCells(p, m.channels);
            // An empty list must take the push, as there is no entry to replace; a full one must
            // replace.
            if (m.patterns.empty() || (m.patterns.size() < 256 && r.oneIn(2)))
                m.patterns.push_back(std::move(p));
            else
                m.patterns[static_cast<size_t>(r.below(static_cast<int>(m.patterns.size())))] = std::move(p);
        }
        break;
    case 1:
        if (!other.instruments.empty()) {
            const xm::Instrument& ins =
                other.instruments[static_cast<size_t>(r.below(static_cast<int>(other.instruments.size())))];
            if (m.instruments.empty() || (m.instruments.size() < 255 && r.oneIn(2)))
                m.instruments.push_back(ins);
            else
                m.instruments[static_cast<size_t>(r.below(static_cast<int>(m.instruments.size())))] = ins;
        }
        break;
    default: m.orders = other.orders;
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    Rng r(seed);
    std::optional<Module> m;
    if (!r.oneIn(16)) m = xm::parseModule(data, size);
    // Reached when the one-in-16 draw skips parsing or the bytes do not parse as a song.
    if (!m) return LLVMFuzzerMutate(data, size, maxSize);
    const int changes = 1 + (r.oneIn(4) ? r.below(8) : 0);
    // The result is ignored: an edit that finds nothing to work on uses up its turn, so fewer
    // changes than drawn may be made.
    for (int i = 0; i < changes; ++i)
        mutateOnce(*m, r);
    const size_t written = writeModule(*m, data, maxSize);
    // A failed write has left the input bytes in `data` untouched, so the byte mutation starts
    // from the original input with its original size.
    return written > 0 ? written : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2,
                                            size_t size2, uint8_t* out, size_t maxOutSize, unsigned seed) {
    Rng r(seed);
    std::optional<Module> m = xm::parseModule(data1, size1);
    const std::optional<Module> other = xm::parseModule(data2, size2);
    // Both inputs must parse; there is no fallback to bytes here, and 0 means that nothing was
    // produced.
    if (!m || !other) return 0;
    crossOver(*m, *other, r);
    return writeModule(*m, out, maxOutSize);
}
