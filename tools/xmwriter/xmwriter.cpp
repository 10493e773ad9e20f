/*
 * Turns a module held in memory into the bytes of an XM file. Module::bytes() appends to one
 * growing buffer from front to back: the module header, the patterns, then the instruments with
 * their samples. Nothing already written is patched, so each size or count is worked out before
 * the data it describes. An override replaces the stated value but leaves the data as it is, which
 * lets a fixture contradict itself. Misuse throws midway and the partial buffer is dropped.
 */
#include "tools/xmwriter/xmwriter.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace xm {
namespace {

// The most zeros one padTo() call may add; a stated size is 32 bits wide and could otherwise ask
// for gigabytes.
constexpr size_t maxPadding = 65536;

struct Writer {
    std::vector<uint8_t> out;
    void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    // Low byte first; bits above the lowest 16 are dropped.
    void u16(uint32_t v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // Exactly `size` bytes: the text cut or padded with `pad`.
    void text(const std::string& s, size_t size, uint8_t pad = 0) {
        for (size_t i = 0; i < size; ++i)
            u8(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
    }
    // Zero padding up to a stated size; a size far beyond the data (a
    // malformed fixture's claim) is written as stated but not padded.
    void padTo(size_t start, size_t size) {
        // The limit applies to the missing bytes, not to `size`: 65536 missing are filled, 65537
        // are not. When more than `size` is already written, nothing is added or removed.
        if (start + size > out.size() + maxPadding) return;
        while (out.size() < start + size)
            u8(0);
    }
    void append(const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
};

// Stores cells row by row, channel by channel. A cell's place in the stream is its only address,
// so even an empty one must produce output.
std::vector<uint8_t> packCells(const Pattern& p, int channels) {
    // This check has to come first: the packing loop visits just rows x channels and would
    // silently drop a stray note. Stray empty cells are harmless, as cell() creates them on mere
    // access.
    for (size_t row = 0; row < p.cells.size(); ++row) {
        for (size_t ch = 0; ch < p.cells[row].size(); ++ch) {
            if (p.cells[row][ch].empty()) continue;
            if (static_cast<int>(row) >= p.rows || static_cast<int>(ch) >= channels)
                throw std::invalid_argument("xmwriter: a cell lies outside the pattern's rows or channels");
        }
    }
    Writer w;
    const Cell none;
    for (int row = 0; row < p.rows; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
            const Cell* found = p.findCell(row, ch);
            const Cell& c = found ? *found : none;
            // With all five fields set, a mask would make six bytes, so the plain five are
            // shorter.
            const bool allSet = c.note && c.instrument && c.volume && c.effect && c.param;
            if (p.packing == Packing::plain || allSet) {
                // A reader takes a first byte with the top bit set for a mask. In compact packing,
                // note 200 is therefore refused when all five fields are set, but passes behind a
                // mask when one is zero.
                if (c.note & 0x80)
                    throw std::invalid_argument("xmwriter: a plain cell's note must be below 128");
                w.u8(c.note);
                w.u8(c.instrument);
                w.u8(c.volume);
                w.u8(c.effect);
                w.u8(c.param);
                continue;
            }
            const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
            // Bit i announces field i. Note 49 with instrument 1 becomes 0x83, 49, 1; an empty
            // cell is the single byte 0x80.
            uint8_t mask = 0x80;
            for (int i = 0; i < 5; ++i)
                if (fields[i]) mask |= static_cast<uint8_t>(1 << i);
            w.u8(mask);
            for (int i = 0; i < 5; ++i)
                if (fields[i]) w.u8(fields[i]);
        }
    }
    return w.out;
}

// Judges by content, so a grid grown by cell() but left at zeros still counts as empty.
bool patternIsEmpty(const Pattern& p) {
    for (const auto& row : p.cells)
        for (const Cell& c : row)
            if (!c.empty()) return false;
    return true;
}

void writePattern(Writer& w, const Pattern& p, int channels) {
    std::vector<uint8_t> data;
    if (p.rawData)
        data = *p.rawData;
    else if (!patternIsEmpty(p) || p.storeEmptyCells)
        data = packCells(p, channels);
    const size_t start = w.out.size();
    const uint32_t headerLength = p.headerLength.value_or(9);
    w.u32(headerLength);
    w.u8(p.packingType.value_or(0));
    w.u16(p.rowCountField.value_or(static_cast<uint16_t>(p.rows)));
    w.u16(p.packedSizeField.value_or(static_cast<uint16_t>(data.size())));
    // Throwing discards the output, including the wrapped size just written. Even 256 rows of 32
    // channels at 5 bytes need only 40960.
    if (!p.packedSizeField && data.size() > 0xFFFF)
        throw std::invalid_argument("xmwriter: packed pattern data above 65535 bytes");
    // The length includes its own four bytes: 4 + 1 + 2 + 2 is the default 9, which pads nothing,
    // while 12 puts three zeros before the cells.
    w.padTo(start, headerLength);
    w.append(data);
}

uint8_t envelopeType(const Envelope& e) {
    if (e.typeField) return *e.typeField;
    return static_cast<uint8_t>((e.on ? 1 : 0) | (e.sustain ? 2 : 0) | (e.loop ? 4 : 0));
}

// Always fills 12 slots, 48 bytes, because the fields behind them sit at fixed distances.
void writeEnvelopePoints(Writer& w, const Envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        const EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{};
        w.u16(p.position);
        w.u16(p.value);
    }
}

uint32_t bytesPerFrame(const Sample& s) {
    return s.bits == 16 ? 2u : 1u;
}

std::vector<uint8_t> deltaCode(const Sample& s) {
    if (s.rawData) return *s.rawData;
    Writer w;
    // Starting from 0 stores the first frame as itself. In 8 bits, going from 100 to -100 stores
    // 56, and 100 + 56 wraps back to -100.
    int16_t previous = 0;
    for (int16_t frame : s.frames) {
        // The difference wraps in the sample's width, as the decoder's sum does.
        const uint16_t delta =
            static_cast<uint16_t>(static_cast<uint16_t>(frame) - static_cast<uint16_t>(previous));
        if (s.bits == 16)
            w.u16(delta);
        else
            w.u8(delta & 0xFF);
        previous = frame;
    }
    return w.out;
}

void writeSampleHeader(Writer& w, const Sample& s) {
    if (s.bits != 8 && s.bits != 16) throw std::invalid_argument("xmwriter: sample bits must be 8 or 16");
    const uint32_t unit = bytesPerFrame(s);
    const bool looped = s.loop != Loop::none;
    // Frames become bytes here: at 16 bits, 6 frames give length 12, and a loop from 1 over 4
    // gives 2 and 8. The length ignores rawData, so raw samples need lengthField to state their
    // size.
    w.u32(s.lengthField.value_or(static_cast<uint32_t>(s.frames.size()) * unit));
    w.u32(s.loopStartField.value_or(looped ? s.loopStart * unit : 0));
    w.u32(s.loopLengthField.value_or(looped ? s.loopLength * unit : 0));
    w.u8(s.volume);
    w.u8(static_cast<uint8_t>(s.finetune));
    uint8_t type = s.loop == Loop::forward ? 1 : s.loop == Loop::pingPong ? 2 : 0;
    if (s.bits == 16) type |= 0x10;
    w.u8(s.typeField.value_or(type));
    w.u8(s.panning);
    w.u8(static_cast<uint8_t>(s.relativeNote));
    w.u8(s.reservedField.value_or(0));
    w.text(s.name, 22);
}

void writeInstrument(Writer& w, const Instrument& ins) {
    const size_t start = w.out.size();
    // The samples present decide the layout, whatever sampleCountField says. Without samples the
    // header ends after the count, at 29 bytes; with them 241 are written and the default 263 adds
    // 22 zeros.
    const bool hasSamples = !ins.samples.empty();
    const uint32_t headerSize =
        ins.headerSizeField.value_or(hasSamples ? standardInstrumentHeaderSize : emptyInstrumentHeaderSize);
    w.u32(headerSize);
    w.text(ins.name, 22);
    w.u8(0); // type
    w.u16(ins.sampleCountField.value_or(static_cast<uint16_t>(ins.samples.size())));
    if (hasSamples) {
        w.u32(ins.sampleHeaderSizeField.value_or(sampleHeaderSize));
        for (uint8_t n : ins.noteMap)
            w.u8(n);
        writeEnvelopePoints(w, ins.volumeEnvelope);
        writeEnvelopePoints(w, ins.panningEnvelope);
        const Envelope& v = ins.volumeEnvelope;
        const Envelope& p = ins.panningEnvelope;
        w.u8(v.pointCountField.value_or(static_cast<uint8_t>(v.points.size())));
        w.u8(p.pointCountField.value_or(static_cast<uint8_t>(p.points.size())));
        w.u8(v.sustainPoint);
        w.u8(v.loopStart);
        w.u8(v.loopEnd);
        w.u8(p.sustainPoint);
        w.u8(p.loopStart);
        w.u8(p.loopEnd);
        w.u8(envelopeType(v));
        w.u8(envelopeType(p));
        w.u8(ins.vibratoType);
        w.u8(ins.vibratoSweep);
        w.u8(ins.vibratoDepth);
        w.u8(ins.vibratoRate);
        w.u16(ins.fadeout);
    }
    // A header size smaller than what was written leaves the extra bytes in
    // place; the reader then finds the sample headers inside them.
    w.padTo(start, headerSize);
    const uint32_t sampleHeaderBytes = ins.sampleHeaderSizeField.value_or(sampleHeaderSize);
    for (const Sample& s : ins.samples) {
        const size_t sampleStart = w.out.size();
        writeSampleHeader(w, s);
        w.padTo(sampleStart, sampleHeaderBytes);
    }
    // Data follows in a second pass, since a reader expects all of an instrument's sample headers
    // before the first frame.
    for (const Sample& s : ins.samples)
        w.append(deltaCode(s));
}

} // namespace

// Grows only as far as asked, so rows may differ in length. Asking for a higher channel in the
// same row can move its cells and invalidate an earlier reference.
Cell& Pattern::cell(int row, int channel) {
    if (row < 0 || channel < 0 || row > 0xFFFF || channel > 0xFFFF)
        throw std::invalid_argument("xmwriter: negative or huge cell index");
    if (cells.size() <= static_cast<size_t>(row)) cells.resize(static_cast<size_t>(row) + 1);
    auto& r = cells[static_cast<size_t>(row)];
    if (r.size() <= static_cast<size_t>(channel)) r.resize(static_cast<size_t>(channel) + 1);
    return r[static_cast<size_t>(channel)];
}

const Cell* Pattern::findCell(int row, int channel) const {
    if (row < 0 || channel < 0 || static_cast<size_t>(row) >= cells.size()) return nullptr;
    const auto& r = cells[static_cast<size_t>(row)];
    return static_cast<size_t>(channel) < r.size() ? &r[static_cast<size_t>(channel)] : nullptr;
}

// The reference lasts until `samples` grows again.
Sample& Instrument::addSample() {
    samples.emplace_back();
    return samples.back();
}

// Growth can move the patterns, so a reference from an earlier call may dangle after asking for a
// higher number.
Pattern& Module::pattern(int index) {
    if (index < 0 || index > 255) throw std::invalid_argument("xmwriter: pattern number outside 0..255");
    if (patterns.size() <= static_cast<size_t>(index)) patterns.resize(static_cast<size_t>(index) + 1);
    return patterns[static_cast<size_t>(index)];
}

// On an empty module, number 3 creates three instruments and returns the one at index 2; earlier
// references may dangle, as with pattern().
Instrument& Module::instrument(int number) {
    if (number < 1 || number > 255) throw std::invalid_argument("xmwriter: instrument number outside 1..255");
    if (instruments.size() < static_cast<size_t>(number)) instruments.resize(static_cast<size_t>(number));
    return instruments[static_cast<size_t>(number) - 1];
}

std::vector<uint8_t> Module::bytes() const {
    if (orders.size() > 256) throw std::invalid_argument("xmwriter: more than 256 orders");
    Writer w;
    if (magic)
        w.text(*magic, 17, ' ');
    else
        w.text("Extended Module: ", 17);
    w.text(name, 20);
    w.u8(0x1A);
    w.text(trackerName, 20);
    w.u16(versionField.value_or(0x0104));
    // Counted from its own offset: 4 bytes of size, eight 16-bit fields and 256 orders make 276.
    const uint32_t headerSize = headerSizeField.value_or(standardHeaderSize);
    w.u32(headerSize);
    w.u16(static_cast<uint16_t>(songLengthField.value_or(static_cast<int16_t>(orders.size()))));
    w.u16(static_cast<uint16_t>(restart));
    w.u16(static_cast<uint16_t>(channelCountField.value_or(static_cast<int16_t>(channels))));
    w.u16(patternCountField.value_or(static_cast<uint16_t>(patterns.size())));
    w.u16(static_cast<uint16_t>(instrumentCountField.value_or(static_cast<int16_t>(instruments.size()))));
    w.u16(flags);
    w.u16(static_cast<uint16_t>(speed));
    w.u16(static_cast<uint16_t>(bpm));
    for (size_t i = 0; i < 256; ++i)
        w.u8(i < orders.size() ? orders[i] : 0);
    w.padTo(headerSizeOffset, headerSize);
    // Cells are laid out by `channels`, even when channelCountField states another number in the
    // header.
    for (const Pattern& p : patterns)
        writePattern(w, p, channels);
    for (const Instrument& ins : instruments)
        writeInstrument(w, ins);
    return w.out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show only here. It runs after a failed
    // write too, so the handle is released.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

} // namespace xm
