// Writes the songs the formats tests play in every program:
//   four.mod  a MOD ("M.K.", four channels): two order positions of 16 rows
//             (pattern breaks), a looped sample and one that plays once,
//             slides, vibrato, a speed and a tempo change: about 3 s;
//   cut.mod   four.mod with the last 1,234 bytes of its sample data gone;
//   cut.xm    fifteen instruments of a sample each, the file ending where
//             instrument 12 begins.
// usage: write-format-songs FOLDER
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/xmwriter/modwriter.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

mod::Module fourMod() {
    mod::Module m;
    m.title = "four channels";
    m.orders = {0, 1};
    mod::Sample& lead = m.sample(1);
    lead.name = "lead";
    for (int i = 0; i < 2000; ++i)
        lead.data.push_back(static_cast<int8_t>(i % 40 < 20 ? 60 : -60));
    lead.loopStartWords = 500;
    lead.loopLengthWords = 500;
    mod::Sample& hit = m.sample(2);
    hit.name = "hit";
    hit.finetune = 14;
    for (int i = 0; i < 1500; ++i)
        hit.data.push_back(static_cast<int8_t>((i * 29 % 200 - 100) * (1500 - i) / 1500));
    for (int p = 0; p < 2; ++p) {
        for (int row = 0; row < 16; row += 8) {
            m.pattern(p).cell(row, 0) = {mod::period(37 + row / 4 + p), 1, 0x4, 0x46};
            m.pattern(p).cell(row + 4, 1) = {mod::period(49), 2, 0xA, 0x02};
        }
        m.pattern(p).cell(2, 2) = {mod::period(61), 1, 0x3, 0x08};
        m.pattern(p).cell(6, 2) = {mod::period(56), 0, 0x3, 0x00};
        m.pattern(p).cell(15, 3) = {0, 0, 0xD, 0x00};
    }
    m.pattern(0).cell(8, 3) = {0, 0, 0xF, 0x04};
    m.pattern(1).cell(0, 3) = {0, 0, 0xF, 0x90};
    return m;
}

xm::Module fifteenInstruments() {
    xm::Module m;
    m.name = "cut";
    for (int i = 1; i <= 15; ++i)
        m.instrument(i).addSample().frames.assign(100, static_cast<int16_t>(i));
    for (int i = 0; i < 15; ++i)
        m.pattern(0).cell(i * 4, i % 4) = {49, static_cast<uint8_t>(i + 1)};
    return m;
}

// The file up to where instrument `number` (1-based) of `m` begins.
std::vector<uint8_t> upToInstrument(const xm::Module& m, int number) {
    xm::Module before = m;
    before.instruments.resize(static_cast<size_t>(number) - 1);
    before.instrumentCountField = static_cast<int16_t>(m.instruments.size());
    return before.bytes();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-format-songs FOLDER\n");
        return 2;
    }
    std::vector<uint8_t> cutMod = fourMod().bytes();
    cutMod.resize(cutMod.size() - 1234);
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"four.mod", fourMod().bytes()},
        {"cut.mod", cutMod},
        {"cut.xm", upToInstrument(fifteenInstruments(), 12)},
    };
    for (const auto& [name, bytes] : files) {
        if (!xm::writeFile(std::string(argv[1]) + "/" + name, bytes)) {
            std::fprintf(stderr, "write-format-songs: cannot write %s/%s\n", argv[1], name);
            return 1;
        }
    }
    return 0;
}
