// Builds MOD files in code, for test fixtures, fuzzing seeds and the test
// songs of the tools:
//
//     mod::Module m;                          // 4 channels, "M.K.", 31 samples
//     m.orders = {0, 1};
//     m.pattern(0).cell(0, 2) = {mod::period(49), 1, 0x0C, 0x20}; // note C-4, sample 1, set volume
//     mod::Sample& s = m.sample(1);           // 1-based, as patterns name it
//     s.data = {0, 40, 80, 40, 0, -40, -80, -40};
//     s.loopStartWords = 0; s.loopLengthWords = 4;
//     std::vector<uint8_t> file = m.bytes();
//
// Every length, count and offset the file stores is derived from the data;
// raw overrides (the std::optional members) make malformed fixtures. The
// writer throws std::invalid_argument on misuse (a cell outside the
// pattern, more samples than the layout has, an odd sample length).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mod {

// The period the format stores for cell note `note` (1..96 as the player
// numbers notes: 49 is the middle C of the format, period 428), without
// finetune; for notes above and below the format's five octaves, the
// period of the same note an octave inside, halved or doubled.
uint16_t period(int note);

struct Cell {
    uint16_t period = 0; // 0: no note; 12 bits are stored
    uint8_t sample = 0;  // 0: none; 1..31
    uint8_t effect = 0;  // 0..15
    uint8_t param = 0;
};

struct Pattern {
    std::array<std::array<Cell, 32>, 64> cells{}; // [row][channel]
    Cell& cell(int row, int channel);
};

struct Sample {
    std::string name;
    std::vector<int8_t> data; // an even number of bytes (the format counts words)
    uint8_t finetune = 0;     // 0..15: 0..7 up, 8..15 down from -8 to -1 eighths of a semitone
    uint8_t volume = 64;
    uint16_t loopStartWords = 0;
    uint16_t loopLengthWords = 1; // 1: no loop

    // Raw overrides.
    std::optional<uint16_t> lengthWordsField; // default data.size() / 2
};

struct Module {
    std::string title = "untitled";
    bool fifteenSamples = false; // the older layout: 15 samples, 4 channels, no signature
    std::string signature = "M.K.";
    int channels = 4;                  // as the signature says; 1..32 are written
    std::vector<uint8_t> orders = {0}; // the song length is its size, 1..128
    uint8_t restart = 127;             // what the common trackers write: no restart
    std::vector<Pattern> patterns;     // by pattern number
    std::vector<Sample> samples;       // sample number - 1

    // Pattern `index`, creating it and any before it first.
    Pattern& pattern(int index);
    // Sample `number` (1-based), creating it and any before it first.
    Sample& sample(int number);

    // Raw overrides.
    std::optional<uint8_t> songLengthField;             // default orders.size()
    std::optional<std::vector<uint8_t>> allOrdersField; // all 128 entries, past the song length too

    // The complete file. Throws std::invalid_argument on misuse.
    std::vector<uint8_t> bytes() const;
};

} // namespace mod
