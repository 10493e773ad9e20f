// Writes the output tests' fixture song, and what the player renders of it,
// for the command-line checks of xmrender and the example host.
//   write-output-fixture SONG.xm [BLOCKS EXPECTED.raw EXPECTED.tsv]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "player/player.h"
#include "tests/output/fixture.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

// Builds the fixture song in memory, writes it to the first path and, when given all four
// arguments, renders the same bytes and writes the samples and a position table as the expected
// output. Bad usage returns 2, a failed load, render or write returns 1.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: write-output-fixture SONG.xm [BLOCKS EXPECTED.raw EXPECTED.tsv]\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = fixtureSongBytes();
    if (!xm::writeFile(argv[1], bytes)) {
        std::fprintf(stderr, "write-output-fixture: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 2) return 0;

    // Text that is not a number gives 0, which the check below rejects before the count sizes a
    // buffer.
    const int blocks = std::atoi(argv[2]);
    Song* song = xm::loadSongFromBytes(bytes);
    if (blocks <= 0 || song == nullptr || !songRenderStart(song)) {
        std::fprintf(stderr, "write-output-fixture: cannot render the fixture\n");
        return 1;
    }
    // Two samples per frame, left and right interleaved.
    std::vector<int16_t> pcm(static_cast<size_t>(blocks) * SONG_BLOCK_FRAMES * 2);
    std::vector<PositionLogEntry> positions(blocks);
    const bool rendered = songRenderBlocks(pcm.data(), positions.data(), blocks) == blocks;
    songFree(song);
    FILE* raw = std::fopen(argv[3], "wb");
    FILE* tsv = std::fopen(argv[4], "w");
    bool ok = rendered && raw != nullptr && tsv != nullptr;
    for (size_t i = 0; ok && i < pcm.size(); ++i) {
        // Low byte first whatever the host's order: -2 becomes 0xFFFE and is written as FE FF.
        const auto sample = static_cast<uint16_t>(pcm[i]);
        ok = std::fputc(sample & 0xFF, raw) != EOF && std::fputc(sample >> 8, raw) != EOF;
    }
    for (int i = 0; ok && i < blocks; ++i)
        ok = std::fprintf(tsv, "%d\t%u\t%u\n", i, positions[i].order, positions[i].row) > 0;
    // Closing flushes buffered output, so a full disk may show up only here.
    if (raw != nullptr && std::fclose(raw) != 0) ok = false;
    if (tsv != nullptr && std::fclose(tsv) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "write-output-fixture: cannot write the expected output\n");
        return 1;
    }
    return 0;
}
