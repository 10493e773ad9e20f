// Loads arbitrary bytes as an XM song through memory-backed hooks, plays
// what loads for 200 blocks offline, and releases it. Inputs whose last
// byte is odd are loaded with a sample-load callback, so that path is
// fuzzed as well.
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/player.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

// Fills the buffer it is given to the byte count it is told; ASan catches a
// buffer smaller than that.
void fillSample(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
    std::memset(buffer, (bits + instrument + sample) & 0xFF, static_cast<size_t>(byteCount));
}

constexpr int32_t renderedBlocks = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<int16_t> pcm(size_t{renderedBlocks} * SONG_BLOCK_FRAMES * 2);
    static std::vector<PositionLogEntry> positions(renderedBlocks);
    xm::installMemoryHooks();
    xm::setMemoryFile("fuzz.xm", std::vector<uint8_t>(data, data + size));
    const bool withCallback = size > 0 && (data[size - 1] & 1);
    Song* song = songLoad("fuzz.xm", withCallback ? fillSample : nullptr);
    if (song) {
        if (songRenderStart(song)) songRenderBlocks(pcm.data(), positions.data(), renderedBlocks);
        songFree(song);
    }
    return 0;
}
