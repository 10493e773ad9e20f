/*
 * Serializes a module built in memory into the bytes of a MOD file. Callers fill a Module through
 * pattern() and sample(), which grow their vectors on demand, and then bytes() checks the layout
 * and appends the parts in file order: title, sample headers, orders, signature, patterns, sample
 * data. The helpers append to one shared output vector, so the order of the calls is the file
 * layout. Misuse throws, and no partial file is returned.
 */
#include "tools/xmwriter/modwriter.h"

#include <algorithm>
#include <stdexcept>

namespace mod {
namespace {

// The format's notes without finetune, from cell note 25 (its lowest) to 84.
constexpr uint16_t tablePeriods[60] = {
    1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907, //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453, //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226, //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113, //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57};

void put(std::vector<uint8_t>& out, uint32_t byte) {
    out.push_back(static_cast<uint8_t>(byte));
}
void putBigEndian16(std::vector<uint8_t>& out, uint32_t value) {
    put(out, value >> 8);
    put(out, value & 0xFF);
}
// Writes exactly `size` bytes: longer text is cut, shorter text is padded with zeros, and text
// that fills the field gets no terminator.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i)
        put(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void putSampleHeader(std::vector<uint8_t>& out, const Sample& s) {
    // The length is stored as a 16-bit count of words, so 8 bytes are written as 4. The real data
    // is checked even when lengthWordsField overrides the stored number.
    if (s.data.size() % 2 != 0 || s.data.size() > 2 * 0xFFFF)
        throw std::invalid_argument(
            "modwriter: sample data must be an even number of bytes, at most 128 KiB");
    putText(out, s.name, 22);
    putBigEndian16(out, s.lengthWordsField.value_or(static_cast<uint16_t>(s.data.size() / 2)));
    put(out, s.finetune & 0x0F);
    put(out, s.volume);
    putBigEndian16(out, s.loopStartWords);
    putBigEndian16(out, s.loopLengthWords);
}

void putPattern(std::vector<uint8_t>& out, const Pattern& p, int channels) {
    for (const auto& row : p.cells) {
        for (int c = 0; c < channels; ++c) {
            const Cell& cell = row[static_cast<size_t>(c)];
            // The fields are wider than their stored bits; without this check a period of 0x1000
            // would spill into the sample number. Cells beyond `channels` are neither checked nor
            // written.
            if (cell.period > 0xFFF || cell.sample > 31 || cell.effect > 15)
                throw std::invalid_argument("modwriter: a cell's period, sample or effect is out of range");
            // The sample number is split around the period. Period 428 (0x1AC), sample 17, effect
            // 12 and param 0x20 give 11 AC 1C 20 in hex.
            put(out, (cell.sample & 0xF0) | cell.period >> 8);
            put(out, cell.period & 0xFF);
            put(out, (cell.sample & 0x0F) << 4 | cell.effect);
            put(out, cell.param);
        }
    }
}

} // namespace

uint16_t period(int note) {
    if (note < 1 || note > 96) throw std::invalid_argument("modwriter: notes are 1..96");
    // Recurses an octave at a time until the note is in the table: note 1 goes through 13 to 25,
    // giving 1712 * 4 = 6848, which is more than the 12 bits putPattern accepts. Going up, halves
    // are cut: note 96 gives 57 / 2 = 28.
    if (note < 25) return static_cast<uint16_t>(period(note + 12) * 2);
    if (note > 84) return static_cast<uint16_t>(period(note - 12) / 2);
    return tablePeriods[note - 25];
}

Cell& Pattern::cell(int row, int channel) {
    if (row < 0 || row >= 64 || channel < 0 || channel >= 32)
        throw std::invalid_argument("modwriter: a cell outside the pattern");
    return cells[static_cast<size_t>(row)][static_cast<size_t>(channel)];
}

Pattern& Module::pattern(int index) {
    if (index < 0 || index > 255) throw std::invalid_argument("modwriter: pattern number outside 0..255");
    // Growing may move the elements, so a reference from an earlier call must not be used after a
    // call that adds patterns. The same holds for sample().
    if (patterns.size() <= static_cast<size_t>(index)) patterns.resize(static_cast<size_t>(index) + 1);
    return patterns[static_cast<size_t>(index)];
}

Sample& Module::sample(int number) {
    // The limit follows fifteenSamples as it is now, so set that before adding samples.
    if (number < 1 || number > (fifteenSamples ? 15 : 31))
        throw std::invalid_argument("modwriter: sample number outside the layout");
    if (samples.size() < static_cast<size_t>(number)) samples.resize(static_cast<size_t>(number));
    return samples[static_cast<size_t>(number) - 1];
}

std::vector<uint8_t> Module::bytes() const {
    const size_t sampleSlots = fifteenSamples ? 15 : 31;
    const int stored = fifteenSamples ? 4 : channels;
    if (samples.size() > sampleSlots)
        throw std::invalid_argument("modwriter: more samples than the layout has");
    if (orders.empty() || orders.size() > 128) throw std::invalid_argument("modwriter: 1..128 orders");
    if (stored < 1 || stored > 32) throw std::invalid_argument("modwriter: 1..32 channels are written");
    if (allOrdersField && allOrdersField->size() != 128)
        throw std::invalid_argument("modwriter: allOrdersField holds 128 entries");
    std::vector<uint8_t> out;
    putText(out, title, 20);
    // Fills the unused header slots: no data, volume 64, loop length 1.
    const Sample none;
    for (size_t i = 0; i < sampleSlots; ++i)
        putSampleHeader(out, i < samples.size() ? samples[i] : none);
    put(out, songLengthField.value_or(static_cast<uint8_t>(orders.size())));
    put(out, restart);
    for (size_t k = 0; k < 128; ++k)
        put(out, allOrdersField ? (*allOrdersField)[k] : k < orders.size() ? orders[k] : 0);
    if (!fifteenSamples) putText(out, signature, 4);
    // As many patterns as the highest order of the 128 names.
    size_t count = 0;
    // Reads the order table back from the output, so allOrdersField and entries past the song
    // length count too. The table starts 128 bytes before the end, or 132 with the signature,
    // which holds only until patterns are appended. Orders {0, 3} give 4 patterns; patterns
    // numbered above the highest order are not written.
    for (size_t k = 0; k < 128; ++k)
        count = std::max<size_t>(count, size_t{out[out.size() - (fifteenSamples ? 128 : 132) + k]} + 1);
    // Stands in for patterns the orders name but the module never created.
    const Pattern empty{};
    for (size_t p = 0; p < count; ++p)
        putPattern(out, p < patterns.size() ? patterns[p] : empty, stored);
    // Sample data follows in header order with nothing between, and in full whatever
    // lengthWordsField says.
    for (const Sample& s : samples)
        for (int8_t b : s.data)
            put(out, static_cast<uint8_t>(b));
    return out;
}

} // namespace mod
