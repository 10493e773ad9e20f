// Writes the XM fuzzer's seed corpus: small songs that between them use
// every part of the format the loader reads.
// usage: fuzz_xm_seeds DIR
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/xmwriter/xmwriter.h"

namespace {

std::vector<int16_t> sine(int frames, int amplitude) {
    std::vector<int16_t> out;
    for (int k = 0; k < frames; ++k)
        out.push_back(static_cast<int16_t>(amplitude * std::sin(k * 2 * 3.14159265 / 32)));
    return out;
}

xm::Module minimal() {
    xm::Module m;
    m.channels = 1;
    m.pattern(0).rows = 1;
    return m;
}

// Notes, effects and volume-column bytes over two patterns, with a jump back.
xm::Module effects() {
    xm::Module m;
    m.channels = 4;
    m.orders = {0, 1, 0};
    m.restart = 1;
    xm::Pattern& p = m.pattern(0);
    p.rows = 16;
    p.cell(0, 0) = {49, 1, 0x40, 0x00, 0x37};
    p.cell(1, 1) = {61, 2, 0x10, 0x03, 0x20};
    p.cell(2, 2) = {xm::keyOff, 0, 0, 0x0A, 0x0F};
    p.cell(3, 3) = {25, 1, 0xC8, 0x04, 0x88};
    p.cell(4, 0) = {50, 1, 0, 0x0E, 0x62};
    p.cell(6, 1) = {0, 0, 0x65, 0x0F, 0x90};
    p.cell(8, 2) = {37, 2, 0, 0x1B, 0x33};
    p.cell(9, 3) = {0, 0, 0, 0x10, 0x20};
    p.cell(10, 0) = {0, 0, 0, 0x11, 0x0F};
    p.cell(12, 1) = {73, 1, 0xB4, 0x08, 0x40};
    p.cell(15, 0) = {0, 0, 0, 0x0D, 0x02};
    xm::Pattern& q = m.pattern(1);
    q.rows = 8;
    q.packing = xm::Packing::plain;
    q.cell(0, 0) = {30, 2, 0x50, 0x01, 0x05};
    q.cell(3, 3) = {40, 1, 0x30, 0x19, 0x0F};
    q.cell(7, 0) = {0, 0, 0, 0x0B, 0x00};
    return m;
}

xm::Module instruments() {
    xm::Module m;
    m.channels = 2;
    m.flags = 0; // Amiga periods
    m.pattern(0).rows = 4;
    m.pattern(0).cell(0, 0) = {49, 1};
    m.pattern(0).cell(0, 1) = {52, 3};
    m.pattern(0).cell(2, 0) = {xm::keyOff};
    xm::Instrument& a = m.instrument(1);
    a.volumeEnvelope = xm::Envelope({{0, 64}, {4, 48}, {10, 32}, {20, 0}});
    a.volumeEnvelope.sustain = true;
    a.volumeEnvelope.sustainPoint = 1;
    a.volumeEnvelope.loop = true;
    a.volumeEnvelope.loopStart = 1;
    a.volumeEnvelope.loopEnd = 2;
    a.panningEnvelope = xm::Envelope({{0, 0}, {8, 64}});
    a.vibratoType = 1;
    a.vibratoSweep = 4;
    a.vibratoDepth = 8;
    a.vibratoRate = 16;
    a.fadeout = 300;
    for (int n = 48; n < 96; ++n)
        a.noteMap[n] = 1;
    xm::Sample& s8 = a.addSample();
    s8.frames = sine(64, 100);
    s8.loop = xm::Loop::forward;
    s8.loopStart = 16;
    s8.loopLength = 32;
    xm::Sample& s16 = a.addSample();
    s16.bits = 16;
    s16.frames = sine(48, 20000);
    s16.loop = xm::Loop::pingPong;
    s16.loopStart = 8;
    s16.loopLength = 24;
    s16.relativeNote = 12;
    s16.finetune = -20;
    m.instrument(2); // no samples
    xm::Sample& odd = m.instrument(3).addSample();
    odd.bits = 16;
    odd.frames = sine(9, 3000);
    odd.lengthField = 19; // odd byte length: the odd byte is passed over
    odd.rawData = std::vector<uint8_t>(19, 0x11);
    return m;
}

xm::Module unstoredPatterns() {
    xm::Module m;
    m.channels = 8;
    m.orders = {0, 3, 1, 2};
    m.pattern(0).rows = 2;
    m.pattern(0).cell(1, 7) = {12, 1};
    m.instrument(1).addSample().frames = {1, 2, 3, 4};
    return m;
}

bool write(const std::string& dir, const char* name, const xm::Module& m) {
    const std::string path = dir + "/" + name;
    if (xm::writeFile(path, m.bytes())) return true;
    std::fprintf(stderr, "fuzz_xm_seeds: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_xm_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    xm::Module both = effects();
    both.instruments = instruments().instruments;
    const bool written = write(dir, "minimal.xm", minimal()) && write(dir, "effects.xm", effects()) &&
                         write(dir, "instruments.xm", instruments()) &&
                         write(dir, "unstored-patterns.xm", unstoredPatterns()) &&
                         write(dir, "effects-and-instruments.xm", both);
    return written ? 0 : 1;
}
