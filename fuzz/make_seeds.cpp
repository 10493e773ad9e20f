// Writes the fuzzers' seed songs: small XM and MOD ones that between them
// use every part of the formats the loader reads, and large ones up to what the format
// holds (32 channels, 256-row patterns, 128 instruments, 16 samples an
// instrument, samples of hundreds of kilobytes). With a folder of XM songs
// it also writes each of them with every sample cut to a few hundred
// frames: real songs' patterns and instruments at a size that renders fast.
// usage: fuzz_seeds DIR [SONG_DIR]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "tools/xmwriter/modwriter.h"
#include "tools/xmwriter/xmparse.h"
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

// A deterministic stream of numbers, so the seeds are the same every time.
struct Numbers {
    uint32_t state = 12345;
    int below(int n) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    }
};

xm::Cell someCell(Numbers& n, int instruments) {
    return xm::Cell(static_cast<uint8_t>(n.below(98)), static_cast<uint8_t>(n.below(instruments + 1)),
                    static_cast<uint8_t>(n.below(256)), static_cast<uint8_t>(n.below(36)),
                    static_cast<uint8_t>(n.below(256)));
}

// Every effect with a spread of parameters: a row for each, on 8 channels.
xm::Module everyEffect() {
    xm::Module m = instruments();
    m.channels = 8;
    m.orders = {0, 1, 2};
    Numbers n;
    for (int p = 0; p < 3; ++p) {
        xm::Pattern& pattern = m.pattern(p);
        pattern.rows = 64;
        for (int row = 0; row < 64; ++row) {
            const int effect = (p * 64 + row) % 36;
            pattern.cell(row, row % 8) = {static_cast<uint8_t>(1 + n.below(96)), 1,
                                          static_cast<uint8_t>(n.below(256)), static_cast<uint8_t>(effect),
                                          static_cast<uint8_t>(n.below(256))};
        }
    }
    return m;
}

// The largest counts: 32 channels, 256 orders, patterns of 256 rows full of
// cells, 128 instruments of which some have 16 samples with 12-point
// envelopes.
xm::Module largest(int patterns, int instrumentCount, int samplesEach, int frames) {
    xm::Module m;
    m.channels = 32;
    m.orders.clear();
    for (int i = 0; i < 256; ++i)
        m.orders.push_back(static_cast<uint8_t>(i % patterns));
    Numbers n;
    for (int p = 0; p < patterns; ++p) {
        xm::Pattern& pattern = m.pattern(p);
        pattern.rows = 256;
        pattern.packing = p % 2 ? xm::Packing::plain : xm::Packing::compact;
        for (int row = 0; row < 256; ++row)
            for (int ch = 0; ch < 32; ++ch)
                if (n.below(8) == 0) pattern.cell(row, ch) = someCell(n, instrumentCount);
    }
    for (int i = 1; i <= instrumentCount; ++i) {
        xm::Instrument& ins = m.instrument(i);
        if (i > 8) continue;
        std::vector<xm::EnvelopePoint> points;
        for (int k = 0; k < 12; ++k)
            points.emplace_back(static_cast<uint16_t>(k * 8), static_cast<uint16_t>(n.below(65)));
        ins.volumeEnvelope = xm::Envelope(points);
        ins.panningEnvelope = xm::Envelope(points);
        for (int k = 0; k < 96; ++k)
            ins.noteMap[k] = static_cast<uint8_t>(k % samplesEach);
        for (int j = 0; j < samplesEach; ++j) {
            xm::Sample& s = ins.addSample();
            s.bits = j % 2 ? 16 : 8;
            s.frames = sine(frames, s.bits == 16 ? 30000 : 120);
            s.loop = static_cast<xm::Loop>(j % 3);
            s.loopStart = static_cast<uint32_t>(frames / 4);
            s.loopLength = static_cast<uint32_t>(frames / 2);
        }
    }
    return m;
}

// One long 16-bit sample: the sample data a large file is mostly made of.
xm::Module longSample(int frames) {
    xm::Module m = minimal();
    m.pattern(0).cell(0, 0) = {49, 1};
    xm::Sample& s = m.instrument(1).addSample();
    s.bits = 16;
    s.frames = sine(frames, 20000);
    s.loop = xm::Loop::forward;
    s.loopStart = 1000;
    s.loopLength = static_cast<uint32_t>(frames - 2000);
    return m;
}

// A MOD of `channels` channels ("M.K." for 4): every effect and E command
// on a row of its own, with notes over the format's five octaves, two
// looped samples (one with a finetune) and one that plays once.
mod::Module modEffects(int channels, const char* signature) {
    mod::Module m;
    m.signature = signature;
    m.channels = channels;
    m.orders = {0, 1, 0};
    Numbers n;
    for (int p = 0; p < 2; ++p) {
        for (int row = 0; row < 64; ++row) {
            const int effect = (p * 64 + row) % 31; // 0-D, then E0-EF, then F
            mod::Cell& cell = m.pattern(p).cell(row, row % channels);
            cell.period = mod::period(25 + n.below(60));
            cell.sample = static_cast<uint8_t>(1 + n.below(3));
            cell.effect = static_cast<uint8_t>(effect < 14 ? effect : effect < 30 ? 0x0E : 0x0F);
            cell.param = static_cast<uint8_t>(effect < 14 || effect == 30 ? n.below(256)
                                                                          : (effect - 14) << 4 | n.below(16));
        }
    }
    for (int i = 1; i <= 3; ++i) {
        mod::Sample& s = m.sample(i);
        for (int16_t frame : sine(64 * i, 100))
            s.data.push_back(static_cast<int8_t>(frame));
        if (i < 3) {
            s.loopStartWords = 8;
            s.loopLengthWords = static_cast<uint16_t>(16 * i);
        }
        s.finetune = static_cast<uint8_t>(i == 2 ? 13 : 0);
        s.volume = static_cast<uint8_t>(20 * i);
    }
    return m;
}

mod::Module modFifteen() {
    mod::Module m = modEffects(4, "");
    m.fifteenSamples = true;
    return m;
}

// The module name's bytes are the song fuzzers' choices (fuzz/checks.h):
// a short song that ends at once, with seeks and the offline pair asked for;
// and live scripts that pause, seek, restart, and find the device failing.
xm::Module withChoices(xm::Module m, std::vector<uint8_t> choices) {
    choices.resize(20);
    m.name.assign(choices.begin(), choices.end());
    return m;
}

bool write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    if (xm::writeFile(path, bytes)) return true;
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    return false;
}

// Each song of `songDir` with its samples cut to at most 256 frames.
bool writeCutSongs(const std::string& dir, const std::string& songDir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(songDir, error)) {
        if (entry.path().extension() != ".xm") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        std::optional<xm::Module> m = xm::parseModule(bytes.data(), bytes.size());
        if (!m) continue;
        for (xm::Instrument& ins : m->instruments)
            for (xm::Sample& s : ins.samples)
                if (s.frames.size() > 256) s.frames.resize(256);
        if (!write(dir, "cut-" + entry.path().filename().string(), m->bytes())) return false;
    }
    if (!error) return true;
    std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", songDir.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR [SONG_DIR]\n");
        return 2;
    }
    const std::string dir = argv[1];
    xm::Module both = effects();
    both.instruments = instruments().instruments;
    const std::pair<const char*, xm::Module> seeds[] = {
        {"minimal.xm", minimal()},
        {"effects.xm", effects()},
        {"instruments.xm", instruments()},
        {"unstored-patterns.xm", unstoredPatterns()},
        {"effects-and-instruments.xm", both},
        {"every-effect.xm", everyEffect()},
        {"largest-counts.xm", largest(4, 128, 16, 64)},
        {"largest-patterns.xm", largest(8, 2, 1, 16)},
        {"long-sample.xm", longSample(150000)},
        {"short-sample.xm", longSample(4000)},
        {"choices-seeks.xm", withChoices(effects(), {0, 0x07, 0x70, 1, 0x75, 2})},
        {"choices-ends.xm", withChoices(minimal(), {0, 0x47, 0x7F, 0, 0x10, 0x7F})},
        {"script-pause-seek.xm", withChoices(effects(), {0, 0x08, 0x03, 0x04, 0x03, 0x04, 0x10, 0x0D, 0x03})},
        {"script-restart.xm", withChoices(effects(), {0, 0x10, 0x03, 0x0F, 0x03, 0x06})},
        {"script-fails.xm", withChoices(effects(), {0, 0xE7, 0x03, 0x07, 0x03})},
        {"script-default.xm", withChoices(effects(), {0x3F, 0x10, 0x03, 0x04, 0x03, 0x0D, 0x03, 0x06})},
    };
    const std::pair<const char*, mod::Module> modSeeds[] = {
        {"effects.mod", modEffects(4, "M.K.")},
        {"effects-8chn.mod", modEffects(8, "8CHN")},
        {"effects-15-samples.mod", modFifteen()},
    };
    bool written = true;
    for (const auto& [name, module] : seeds)
        written = written && write(dir, name, module.bytes());
    for (const auto& [name, module] : modSeeds)
        written = written && write(dir, name, module.bytes());
    if (!written) return 1;
    return argc == 3 && !writeCutSongs(dir, argv[2]) ? 1 : 0;
}
