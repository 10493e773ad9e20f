// Writes the songs the command-line tests of xmrender and xmplay measure:
//   ticks.xm    speed 1 at 97 BPM, silent until row 10, where a steady tone
//               starts: where it starts gives the frames of a tick, how it
//               rises the length of the gain ramp;
//   short.xm    orders 0 and 1 (16 and 8 rows, speed 6, 125 BPM), then back
//               to the start: 24 rows;
//   jump.xm     the same with a jump back to order 0 at order 1, row 3;
//   endless.xm  256 order positions of 256 rows at speed 31 and 32 BPM:
//               about 44 hours before any row comes again;
//   voices.xm   three channels, each with an instrument of its own (named
//               instruments and samples of every loop kind, 8 and 16 bits),
//               two order positions of 16 rows at speed 4 and 140 BPM;
//   rows.xm     two channels, one order position of 32 rows at speed 6 and
//               125 BPM; each row of channel 1 names itself: note C-4 of
//               instrument 1 with effect Cxx, xx the row's number; in
//               channel 2, rows 1, 5, 9, ... set the volume to the row's
//               number in the volume column, rows 3, 7, 11, ... vibrato
//               with the row's number (modulo 16) as depth.
// usage: write-test-songs FOLDER
#include <cstdio>
#include <string>

#include "tools/xmwriter/xmwriter.h"

namespace {

xm::Module emptySong(const char* name, int channels, int speed, int bpm) {
    xm::Module m;
    m.name = name;
    m.channels = channels;
    m.speed = speed;
    m.bpm = bpm;
    return m;
}

// A steady level: 32 frames of one value, looped.
void addSteadyTone(xm::Module& m) {
    xm::Sample& s = m.instrument(1).addSample();
    s.frames.assign(32, 64);
    s.loop = xm::Loop::forward;
    s.loopLength = 32;
}

xm::Module ticksSong() {
    xm::Module m = emptySong("ticks", 1, 1, 97);
    addSteadyTone(m);
    m.pattern(0).rows = 32;
    m.pattern(0).cell(10, 0) = {49, 1};
    return m;
}

xm::Module shortSong(bool jump) {
    xm::Module m = emptySong(jump ? "jump" : "short", 2, 6, 125);
    m.orders = {0, 1};
    addSteadyTone(m);
    m.pattern(0).rows = 16;
    m.pattern(0).cell(0, 0) = {49, 1};
    m.pattern(1).rows = 8;
    m.pattern(1).cell(0, 0) = {56, 1};
    if (jump) m.pattern(1).cell(3, 1) = {0, 0, 0, 0x0B, 0}; // Bxx: to order position 0
    return m;
}

xm::Module endlessSong() {
    xm::Module m = emptySong("endless", 1, 31, 32);
    m.orders.assign(256, 0);
    m.pattern(0).rows = 256;
    return m;
}

xm::Module voicesSong() {
    xm::Module m = emptySong("three voices", 3, 4, 140);
    m.trackerName = "write-test-songs";
    m.orders = {0, 1};
    xm::Instrument& lead = m.instrument(1);
    lead.name = "square lead";
    xm::Sample& square = lead.addSample();
    square.name = "square";
    for (int i = 0; i < 64; ++i)
        square.frames.push_back(i < 32 ? 100 : -100);
    square.loop = xm::Loop::forward;
    square.loopLength = 64;
    xm::Instrument& bass = m.instrument(2);
    bass.name = "bass";
    xm::Sample& saw = bass.addSample();
    saw.name = "saw";
    saw.bits = 16;
    for (int i = 0; i < 200; ++i)
        saw.frames.push_back(static_cast<int16_t>(-20000 + i * 200));
    saw.loop = xm::Loop::pingPong;
    saw.loopStart = 50;
    saw.loopLength = 100;
    xm::Instrument& drum = m.instrument(3);
    drum.name = "drum";
    xm::Sample& click = drum.addSample();
    click.name = "click";
    for (int i = 0; i < 3000; ++i)
        click.frames.push_back(static_cast<int16_t>((i * 37 % 255) - 127) * (3000 - i) / 3000);
    for (int p = 0; p < 2; ++p) {
        xm::Pattern& pattern = m.pattern(p);
        pattern.rows = 16;
        for (int row = 0; row < 16; row += 8)
            pattern.cell(row, 0) = {static_cast<uint8_t>(49 + 5 * p + row / 4), 1};
        for (int row = 0; row < 16; row += 4)
            pattern.cell(row, 1) = {static_cast<uint8_t>(25 + row / 2), 2, 0, xm::Effect::setPanning, 0x30};
        for (int row = 2; row < 16; row += 4)
            pattern.cell(row, 2) = {61, 3, 0, xm::Effect::setPanning, 0xD0};
    }
    return m;
}

xm::Module rowsSong() {
    xm::Module m = emptySong("rows", 2, 6, 125);
    addSteadyTone(m);
    m.orders = {0};
    xm::Pattern& pattern = m.pattern(0);
    pattern.rows = 32;
    for (int row = 0; row < 32; ++row)
        pattern.cell(row, 0) = {49, 1, 0, xm::Effect::setVolume, static_cast<uint8_t>(row)};
    for (int row = 1; row < 32; row += 2)
        pattern.cell(row, 1).volume = static_cast<uint8_t>(row % 4 == 1 ? 0x10 + row : 0xB0 | (row & 15));
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-test-songs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, xm::Module> songs[] = {
        {"ticks.xm", ticksSong()},     {"short.xm", shortSong(false)}, {"jump.xm", shortSong(true)},
        {"endless.xm", endlessSong()}, {"voices.xm", voicesSong()},    {"rows.xm", rowsSong()},
    };
    for (const auto& [name, module] : songs) {
        if (!xm::writeFile(folder + "/" + name, module.bytes())) {
            std::fprintf(stderr, "write-test-songs: cannot write %s/%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
