#include "tools/xmwriter/xmparse.h"

#include <algorithm>
#include <cstring>

namespace xm {
namespace {

// Reads little-endian fields from a byte span; a read past the end fails
// and leaves the position where it was.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool has(size_t n) const { return at <= size && n <= size - at; }
    bool seek(uint64_t to) {
        if (to > size) return false;
        at = static_cast<size_t>(to);
        return true;
    }
    const uint8_t* take(size_t n) {
        if (!has(n)) return nullptr;
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
};

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16;
}

// The stored text up to its first NUL.
std::string text(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// All 20 bytes of the module's name: the fuzzer keeps its choices there, so
// NUL bytes inside it are kept too.
std::string rawText(const uint8_t* p, size_t size) {
    size_t n = size;
    while (n > 0 && p[n - 1] == 0)
        --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

Cell cellFrom(const uint8_t fields[5], int instrumentLimit) {
    Cell c(fields[0], fields[1], fields[2], fields[3], fields[4]);
    if (c.note == 255)
        c.note = keyOff; // both are a key-off to the player
    else if (c.note > keyOff)
        c.note = 0;
    if (c.instrument > instrumentLimit) c.instrument = 0;
    return c;
}

// Decodes cells as the loader does: a cell that would run past the packed
// data ends the decoding.
void unpackCells(Pattern& p, int channels, int instrumentLimit, const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int c = 0; c < p.rows * channels && at < size; ++c) {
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
        const Cell cell = cellFrom(fields, instrumentLimit);
        if (!cell.empty()) p.cell(c / channels, c % channels) = cell;
    }
}

bool readPattern(Module& m, Bytes& in, int instrumentLimit) {
    const size_t start = in.at;
    const uint8_t* h = in.take(9);
    if (!h) return false;
    Pattern p;
    const uint32_t headerLength = u32(h);
    const int rows = u16(h + 5);
    const uint16_t packedSize = u16(h + 7);
    if (rows > 256 || (headerLength > 9 && !in.seek(uint64_t{start} + headerLength))) return false;
    p.rows = rows;
    const uint8_t* data = in.take(packedSize);
    if (!data) return false;
    unpackCells(p, m.channels, instrumentLimit, data, packedSize);
    m.patterns.push_back(std::move(p));
    return true;
}

void readEnvelope(Envelope& e, const uint8_t* points, uint8_t count, uint8_t sustain, uint8_t loopStart,
                  uint8_t loopEnd, uint8_t type) {
    for (int k = 0; k < std::min<int>(count, 12); ++k)
        e.points.emplace_back(u16(points + 4 * k), u16(points + 4 * k + 2));
    e.on = type & 1;
    e.sustain = type & 2;
    e.loop = type & 4;
    if (type & ~7) e.typeField = type;
    e.sustainPoint = sustain;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
}

// Returns the size of each sample header: 40, or the larger one stated.
uint32_t readInstrumentHeader(Instrument& ins, const uint8_t* h) {
    const uint8_t* p = h + 4;
    std::memcpy(ins.noteMap, p, 96);
    p += 96;
    const uint8_t* volumePoints = p;
    const uint8_t* panningPoints = p + 48;
    p += 96;
    readEnvelope(ins.volumeEnvelope, volumePoints, p[0], p[2], p[3], p[4], p[8]);
    readEnvelope(ins.panningEnvelope, panningPoints, p[1], p[5], p[6], p[7], p[9]);
    ins.vibratoType = p[10];
    ins.vibratoSweep = p[11];
    ins.vibratoDepth = p[12];
    ins.vibratoRate = p[13];
    ins.fadeout = u16(p + 14);
    return std::max<uint32_t>(u32(h), 40);
}

// One sample header; the loop stays in whole frames of the sample.
Sample readSampleHeader(const uint8_t* h, uint32_t& byteLength) {
    Sample s;
    byteLength = u32(h);
    const uint8_t type = h[14];
    s.bits = type & 0x10 ? 16 : 8;
    s.loop = type & 2 ? Loop::pingPong : type & 1 ? Loop::forward : Loop::none;
    if (type & ~0x13) s.typeField = type;
    const uint32_t unit = s.bits == 16 ? 2 : 1;
    if (s.loop != Loop::none) {
        s.loopStart = u32(h + 4) / unit;
        s.loopLength = u32(h + 8) / unit;
    }
    s.volume = h[12];
    s.finetune = static_cast<int8_t>(h[13]);
    s.panning = h[15];
    s.relativeNote = static_cast<int8_t>(h[16]);
    s.name = text(h + 18, 22);
    return s;
}

// Delta-decodes the frames present of a sample of `byteLength` bytes; false
// when the data is cut short.
bool readSampleData(Sample& s, uint32_t byteLength, Bytes& in) {
    const size_t unit = s.bits == 16 ? 2 : 1;
    const size_t wanted = byteLength / unit * unit;
    const size_t present = in.has(wanted) ? wanted : (in.size - std::min(in.at, in.size)) / unit * unit;
    const uint8_t* data = in.take(present);
    uint16_t previous = 0;
    for (size_t k = 0; k < present / unit; ++k) {
        const uint16_t delta =
            unit == 2 ? u16(data + 2 * k) : static_cast<uint16_t>(static_cast<int8_t>(data[k]));
        previous = static_cast<uint16_t>(previous + delta);
        s.frames.push_back(unit == 2 ? static_cast<int16_t>(previous) : static_cast<int8_t>(previous & 0xFF));
    }
    // An odd byte after 16-bit data belongs to the sample and is passed over.
    if (present < wanted || !in.seek(uint64_t{in.at} + (byteLength - wanted))) return false;
    return true;
}

// Reads one instrument into the module; false when the file ends inside it
// (what was read of it is kept).
bool readInstrument(Module& m, Bytes& in) {
    const size_t start = in.at;
    const uint8_t* h = in.take(29);
    if (!h) return false;
    Instrument& ins = m.instruments.emplace_back();
    ins.name = text(h + 4, 22);
    const uint64_t headerEnd = uint64_t{start} + u32(h);
    const int sampleCount = std::min<int>(u16(h + 27), 16);
    if (sampleCount == 0) return in.seek(headerEnd);
    const uint8_t* rest = in.take(4 + 96 + 48 + 48 + 16);
    if (!rest) return false;
    const uint32_t sampleHeaderSize = readInstrumentHeader(ins, rest);
    if (!in.seek(headerEnd)) return false;
    uint32_t byteLengths[16] = {};
    for (int j = 0; j < sampleCount; ++j) {
        const uint8_t* sh = in.take(40);
        if (!sh || !in.seek(uint64_t{in.at} + (sampleHeaderSize - 40))) return false;
        ins.samples.push_back(readSampleHeader(sh, byteLengths[j]));
    }
    for (int j = 0; j < sampleCount; ++j)
        if (!readSampleData(ins.samples[static_cast<size_t>(j)], byteLengths[j], in)) return false;
    return true;
}

} // namespace

std::optional<Module> parseModule(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const uint8_t* h = in.take(80 + 256);
    if (!h || std::memcmp(h, "Extended Module: ", 17) != 0) return std::nullopt;
    Module m;
    m.name = rawText(h + 17, 20);
    m.trackerName = text(h + 38, 20);
    const uint32_t headerSize = u32(h + headerSizeOffset);
    const int songLength = std::clamp<int>(static_cast<int16_t>(u16(h + songLengthOffset)), 1, 256);
    m.orders.assign(h + ordersOffset, h + ordersOffset + songLength);
    m.restart = u16(h + restartOffset);
    // Cells are laid out by channel: a count the player refuses would make
    // the model's patterns huge, so it is settled to 1..32 here.
    m.channels = std::clamp<int>(static_cast<int16_t>(u16(h + channelCountOffset)), 1, 32);
    const int patternCount = std::min<int>(u16(h + patternCountOffset), 256);
    const int instrumentCount = std::clamp<int>(static_cast<int16_t>(u16(h + instrumentCountOffset)), 0, 255);
    m.flags = u16(h + flagsOffset);
    m.speed = u16(h + speedOffset);
    m.bpm = u16(h + bpmOffset);
    if (!in.seek(uint64_t{headerSizeOffset} + headerSize)) return m;
    for (int p = 0; p < patternCount; ++p)
        if (!readPattern(m, in, std::max(128, instrumentCount))) return m;
    for (int i = 0; i < instrumentCount; ++i)
        if (!readInstrument(m, in)) return m;
    return m;
}

} // namespace xm
