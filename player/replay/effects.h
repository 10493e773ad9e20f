// The commands a pattern cell gives: the effect column's effects by the
// numbers songs store (0-F, then the letters G-X as 16-33), the extended
// effect's sub-commands, and the volume column's ranges. Row and tick
// processing switch on these; the XM writer, the song generators and the
// tests build cells with them.
#pragma once

#include <cstdint>

namespace tundra {

// PatternCell::effect. The parameter's meaning is given as trackers show
// it: xx one byte, x and y its high and low nibble.
enum class Effect : uint8_t {
    arpeggio = 0x00,                  // 0xy: note, +x, +y semitones in turn
    portamentoUp = 0x01,              // 1xx
    portamentoDown = 0x02,            // 2xx
    tonePortamento = 0x03,            // 3xx: slide to the cell's note at speed xx
    vibrato = 0x04,                   // 4xy: speed x, depth y
    tonePortamentoVolumeSlide = 0x05, // 5xy: tone portamento on, volume slide xy
    vibratoVolumeSlide = 0x06,        // 6xy: vibrato on, volume slide xy
    tremolo = 0x07,                   // 7xy: speed x, depth y
    setPanning = 0x08,                // 8xx
    sampleOffset = 0x09,              // 9xx: start at frame xx x 256
    volumeSlide = 0x0A,               // Axy: up x or down y a tick
    positionJump = 0x0B,              // Bxx: to order position xx
    setVolume = 0x0C,                 // Cxx
    patternBreak = 0x0D,              // Dxy: to row 10x + y of the next position
    extended = 0x0E,                  // Exy: sub-command x (Extended) with value y
    setSpeedOrTempo = 0x0F,           // Fxx: ticks per row below 0x20, BPM from it on
    setGlobalVolume = 16,             // Gxx
    globalVolumeSlide = 17,           // Hxy: up x or down y a tick
    keyOff = 20,                      // Kxx
    setEnvelopePosition = 21,         // Lxx: the volume envelope to tick xx
    panningSlide = 25,                // Pxy: right x or left y a tick
    multiRetrigger = 27,              // Rxy: volume change x, every y ticks
    tremor = 29,                      // Txy: on x + 1 ticks, off y + 1 ticks
    extraFinePortamento = 33,         // Xxy: sub-command x (ExtraFine) by y quarter units
};

// The high nibble of an extended effect's parameter; the low nibble is the value.
enum class Extended : uint8_t {
    finePortamentoUp = 0x1,
    finePortamentoDown = 0x2,
    glissandoControl = 0x3,
    vibratoControl = 0x4, // the vibrato's waveform
    setFinetune = 0x5,
    patternLoop = 0x6,    // E60 marks the loop's start, E6y plays it y more times
    tremoloControl = 0x7, // the tremolo's waveform
    setPanning = 0x8,
    retrigger = 0x9, // every y ticks
    fineVolumeSlideUp = 0xA,
    fineVolumeSlideDown = 0xB,
    noteCut = 0xC,     // on tick y
    noteDelay = 0xD,   // the cell's note starts on tick y
    patternDelay = 0xE // the row lasts y more rows' ticks
};

// The high nibble of an extra-fine portamento's parameter.
enum class ExtraFine : uint8_t {
    portamentoUp = 0x1,
    portamentoDown = 0x2,
};

// The volume column: a byte from setVolumeFirst to setVolumeLast sets the
// volume 0..64; above it, the high nibble names the command and the low
// nibble is its value. Other bytes do nothing.
inline constexpr uint8_t setVolumeFirst = 0x10;
inline constexpr uint8_t setVolumeLast = 0x50;
enum class VolumeCommand : uint8_t {
    slideDown = 0x6,
    slideUp = 0x7,
    fineSlideDown = 0x8,
    fineSlideUp = 0x9,
    vibratoSpeed = 0xA,
    vibrato = 0xB, // sets the depth and vibrates
    setPanning = 0xC,
    panningSlideLeft = 0xD,
    panningSlideRight = 0xE,
    tonePortamento = 0xF,
};

// Cell bytes from the names, for code that writes cells: a command in the
// high nibble and its value in the low one (nibbleCommand(Extended::noteDelay,
// 3) is the parameter 0xD3), and the volume byte that sets a volume.
template <typename Command> constexpr uint8_t nibbleCommand(Command command, uint8_t value) {
    return static_cast<uint8_t>(static_cast<uint8_t>(command) << 4 | (value & 0x0F));
}
constexpr uint8_t setVolumeByte(uint8_t volume) {
    return static_cast<uint8_t>(setVolumeFirst + volume);
}

} // namespace tundra
