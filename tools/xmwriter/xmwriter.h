// Builds XM files in code, for test fixtures, tools and the demo song, and
// loads songs straight from memory.
//
// A well-formed module:
//
//     xm::Module m;                       // 4 channels, speed 6, 125 BPM, linear table
//     m.channels = 2;
//     m.orders = {0, 1, 0};
//     m.pattern(0).cell(0, 1) = {49, 1, 0x40, 0x0C, 0x20}; // note, instrument, volume, effect, param
//     m.pattern(1).rows = 32;
//     xm::Instrument& lead = m.instrument(1); // 1-based, as patterns name it
//     lead.fadeout = 256;
//     lead.volumeEnvelope = xm::Envelope({{0, 64}, {10, 32}, {40, 0}});
//     lead.volumeEnvelope.sustain = true; lead.volumeEnvelope.sustainPoint = 1;
//     xm::Sample& s = lead.addSample();
//     s.bits = 16;
//     s.frames = {0, 8000, 16000, 8000, 0, -8000};   // plain PCM; the writer delta-codes it
//     s.loop = xm::Loop::forward; s.loopStart = 1; s.loopLength = 4; // in frames
//     std::vector<uint8_t> file = m.bytes();
//     Song* song = xm::loadSongFromBytes(file);      // null when the player refuses it
//
// Every count, size and type field that the file stores is derived from the
// data, and each has a raw override (the std::optional members) for malformed
// fixtures. A header size override above what is written is padded with
// zeros, unless the padding would exceed 64 KiB: then the size is only stated. Anything finer can be patched
// in the bytes: the module header is fixed (see the offsets below), the first pattern starts at 60 +
// headerSize.
//
// The writer reports misuse (a cell outside the pattern's rows or the
// module's channels, more than 256 orders) by throwing std::invalid_argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/player.h"
#include "player/replay/effects.h"

namespace xm {

// Fixed offsets in the module header.
inline constexpr size_t magicOffset = 0;                      // 17 bytes "Extended Module: "
inline constexpr size_t headerSizeOffset = 60;                // uint32, counted from offset 60
inline constexpr size_t songLengthOffset = 64;                // int16
inline constexpr size_t restartOffset = 66;                   // int16
inline constexpr size_t channelCountOffset = 68;              // int16
inline constexpr size_t patternCountOffset = 70;              // uint16
inline constexpr size_t instrumentCountOffset = 72;           // int16
inline constexpr size_t flagsOffset = 74;                     // uint16
inline constexpr size_t speedOffset = 76;                     // int16
inline constexpr size_t bpmOffset = 78;                       // int16
inline constexpr size_t ordersOffset = 80;                    // 256 bytes
inline constexpr uint32_t standardHeaderSize = 276;           // so the first pattern starts at 336
inline constexpr uint32_t standardInstrumentHeaderSize = 263; // with samples
inline constexpr uint32_t emptyInstrumentHeaderSize = 29;     // without samples
inline constexpr uint32_t sampleHeaderSize = 40;

// Cell field values with names: the player's effect and volume-column
// names, and the note byte of a key-off in the file.
using tundra::Effect;
using tundra::Extended;
using tundra::ExtraFine;
using tundra::nibbleCommand;
using tundra::setVolumeByte;
using tundra::VolumeCommand;
inline constexpr uint8_t keyOff = 97;

struct Cell {
    Cell() = default;
    // Trailing fields may be left out: {49, 1} is note 49 of instrument 1.
    Cell(uint8_t note_, uint8_t instrument_ = 0, uint8_t volume_ = 0, uint8_t effect_ = 0, uint8_t param_ = 0)
        : note(note_), instrument(instrument_), volume(volume_), effect(effect_), param(param_) {}
    // With an effect by name: {0, 0, 0, Effect::patternBreak, 0x10}.
    Cell(uint8_t note_, uint8_t instrument_, uint8_t volume_, Effect effect_, uint8_t param_ = 0)
        : Cell(note_, instrument_, volume_, static_cast<uint8_t>(effect_), param_) {}
    uint8_t note = 0;       // 0 none, 1..96, 97 key off
    uint8_t instrument = 0; // 0 none, 1..128
    uint8_t volume = 0;     // volume-column byte
    uint8_t effect = 0;     // an Effect, 0..35 in a well-formed file
    uint8_t param = 0;
    bool empty() const { return (note | instrument | volume | effect | param) == 0; }
};

enum class Packing {
    compact, // the usual form: a mask byte and only the non-zero fields, or the
             // plain 5 bytes when all five are non-zero
    plain,   // every cell as 5 plain bytes (note first; notes must be below 128)
};

struct Pattern {
    int rows = 64; // 1..256 in a well-formed file
    Packing packing = Packing::compact;
    // A pattern whose cells are all empty is stored the usual way, with packed
    // size 0 and no data; set this to store its cells anyway.
    bool storeEmptyCells = false;

    // The cell of `row` and `channel` (0-based); created empty on first use.
    Cell& cell(int row, int channel);
    const Cell* findCell(int row, int channel) const; // null when never touched

    // Raw overrides.
    std::optional<uint32_t> headerLength;        // default 9
    std::optional<uint8_t> packingType;          // default 0
    std::optional<uint16_t> rowCountField;       // default `rows`
    std::optional<uint16_t> packedSizeField;     // default the size of the packed data
    std::optional<std::vector<uint8_t>> rawData; // written verbatim instead of the cells

    std::vector<std::vector<Cell>> cells; // [row][channel], grown by cell()
};

struct EnvelopePoint {
    EnvelopePoint() = default;
    EnvelopePoint(uint16_t position_, uint16_t value_) : position(position_), value(value_) {}
    uint16_t position = 0; // tick
    uint16_t value = 0;    // 0..64
};

struct Envelope {
    Envelope() = default;
    // An envelope that is on, e.g. {{{0, 64}, {16, 0}}}; set sustain and loop after.
    explicit Envelope(std::vector<EnvelopePoint> points_, bool on_ = true)
        : points(std::move(points_)), on(on_) {}
    std::vector<EnvelopePoint> points; // up to 12 are stored
    bool on = false;
    bool sustain = false;
    bool loop = false;
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;

    // Raw overrides.
    std::optional<uint8_t> pointCountField; // default points.size()
    std::optional<uint8_t> typeField;       // default from on, sustain, loop
};

enum class Loop { none, forward, pingPong };

struct Sample {
    int bits = 8;                // 8 or 16
    std::vector<int16_t> frames; // plain PCM; for 8 bits each value in -128..127
    Loop loop = Loop::none;
    uint32_t loopStart = 0;  // frames
    uint32_t loopLength = 0; // frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::string name;

    // Raw overrides.
    std::optional<uint32_t> lengthField;         // bytes; default frames x bytes per frame
    std::optional<uint32_t> loopStartField;      // bytes
    std::optional<uint32_t> loopLengthField;     // bytes
    std::optional<uint8_t> typeField;            // default from loop and bits
    std::optional<uint8_t> reservedField;        // default 0 (0xAD: the data is packed to 4 bits)
    std::optional<std::vector<uint8_t>> rawData; // written verbatim instead of the delta-coded frames
};

struct Instrument {
    std::string name;
    std::vector<Sample> samples; // up to 16 in a well-formed file
    uint8_t noteMap[96] = {};    // 0-based sample number per note - 1
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0; // as stored in the file

    Sample& addSample(); // appends a default sample and returns it

    // Raw overrides.
    std::optional<uint32_t> headerSizeField;       // default 263 with samples, 29 without; the
                                                   // header is padded with zeros up to it
    std::optional<uint16_t> sampleCountField;      // default samples.size()
    std::optional<uint32_t> sampleHeaderSizeField; // default 40; each header is padded with
                                                   // zeros up to a larger one
};

struct Module {
    std::string name = "untitled";
    std::string trackerName = "xmwriter";
    int channels = 4;
    std::vector<uint8_t> orders = {0}; // the song length is its size, 1..256
    int restart = 0;
    uint16_t flags = 1; // bit 0: linear frequency table
    int speed = 6;      // ticks per row
    int bpm = 125;
    std::vector<Pattern> patterns;       // by pattern number
    std::vector<Instrument> instruments; // instrument number - 1

    // Pattern `index` (0-based), creating it and any before it (64 rows) first.
    Pattern& pattern(int index);
    // Instrument `number` (1-based), creating it and any before it first.
    Instrument& instrument(int number);

    // Raw overrides.
    std::optional<std::string> magic;            // first 17 bytes; padded or cut to 17
    std::optional<uint16_t> versionField;        // default 0x0104
    std::optional<uint32_t> headerSizeField;     // default 276; the header is padded with zeros up to it
    std::optional<int16_t> songLengthField;      // default orders.size()
    std::optional<int16_t> channelCountField;    // default channels
    std::optional<uint16_t> patternCountField;   // default patterns.size()
    std::optional<int16_t> instrumentCountField; // default instruments.size()

    // The complete file. Throws std::invalid_argument on misuse.
    std::vector<uint8_t> bytes() const;
};

// Writes bytes to a file; false (with errno set by the C library) on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// --- memory-backed file hooks -------------------------------------------
// A process-wide table of named in-memory files served through the player's
// file hooks: `open` finds a file by name (null when unknown), `read`
// returns the bytes it copied, `seek` (origin 0 or 1) returns 0 and
// refuses (-1, position kept) a target below 0 or above 2^31 - 1 but
// allows one past the end, after which reads return 0. Not thread-safe.

// Adds or replaces a memory file.
void setMemoryFile(const std::string& name, std::vector<uint8_t> bytes);
// Removes every memory file (open handles keep reading their own copy).
void clearMemoryFiles();
// Installs the memory hooks with fileSetHooks.
void installMemoryHooks();
// Number of memory-file handles opened and not yet closed.
int openMemoryHandles();

// Installs the memory hooks, stores `bytes` as the memory file
// "memory.xm" and returns songLoad("memory.xm", sampleLoad).
Song* loadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback sampleLoad = nullptr);

} // namespace xm
