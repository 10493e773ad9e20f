// Songs through the replayer and the mixer: what loads is rendered offline
// for a bounded time in chunks the input chooses, as 16-bit frames in one
// context and as floats in another, and the two are held to each other;
// the positions reported are held to the song; the duration scan runs on
// every song and seeks where the input asks for them; all of it once as
// the song is written and once more at the tempo and pitch factors the
// input picks. Inputs are plain XM files, changed
// by the song mutator (song_mutator.cpp); the module name's bytes carry
// the choices (see Choices).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/checks.h"
#include "player/duration.h"
#include "player/loader/song.h"
#include "player/output.h"
#include "player/player.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra::fuzz;

namespace {

// Bounds on one input's work: song time rendered, how much of it is also
// rendered as floats and compared, and how far the bounded duration scan
// looks for the song's end.
constexpr int64_t renderedFrames = 3000;
constexpr int32_t comparedFrames = 800;
constexpr int32_t scannedTicks = 400;
constexpr int32_t renderedTicks = 300; // for songs so fast that renderedFrames hold more

// Choice bytes: 0 the rate, 1 what else runs, 2.. the chunks and seeks; the
// low three bits of 19 also the factors of the second run (factorPairs).
enum : uint8_t {
    runSeeks = 1,       // seeks at chunks whose byte says so
    runOfflinePair = 6, // both bits: the original interface's offline pair as well
    // bits 3 and 4: the interpolation, a TUNDRA_INTERPOLATION_*
    // the top two bits: passes of the duration scan, 1..4
};

// Tempo and pitch factors, the first the song as written; the others reach
// both ends of the range and round the ticks and the steps.
constexpr double factorPairs[8][2] = {{1, 1}, {4, 4}, {0.25, 0.25}, {1.37, 0.8},
                                      {2, 1}, {1, 4}, {0.25, 4},    {4, 0.3}};

struct Render {
    const Song* song;
    TundraPlayer* pcm;    // renders 16-bit frames
    TundraPlayer* floats; // renders floats, for the first comparedFrames frames
    int32_t interpolation;
    int64_t from = 0;  // song time of the last start or seek
    int64_t done = 0;  // frames rendered since then
    int64_t total = 0; // frames rendered in all
    bool seeked = false;
};

void seek(Render& r, uint8_t choice) {
    TundraSongInfo info;
    tundraGetSongInfo(r.song, &info);
    const int32_t order = choice % (info.orders + 1) - (choice & 0x80 ? 1 : 0);
    TundraPosition before;
    tundraGetPosition(r.pcm, &before);
    const bool inRange = order >= 0 && order < info.orders;
    require(tundraSeekOrder(r.pcm, order) == inRange, "a seek succeeds exactly inside the orders");
    TundraPosition after;
    tundraGetPosition(r.pcm, &after);
    if (!inRange) {
        require(std::memcmp(&before, &after, sizeof before) == 0, "a refused seek changes nothing");
        return;
    }
    require(after.order == order && after.row == 0, "a seek goes to row 0 of its order");
    if (r.floats) tundraSeekOrder(r.floats, order);
    r.from = after.frames;
    r.done = 0;
    r.seeked = true;
}

void renderChunk(Render& r, int32_t frames, std::vector<int16_t>& pcm, std::vector<float>& floats) {
    require(tundraRender(r.pcm, pcm.data(), frames) == frames, "a render gives every frame asked for");
    if (r.floats) {
        require(tundraRenderFloat(r.floats, floats.data(), frames) == frames,
                "a float render gives every frame");
        checkFloatFrames(floats.data(), frames, r.song->channelCount, r.interpolation);
        checkConverted(pcm.data(), floats.data(), frames);
    }
    r.done += frames;
    r.total += frames;
    TundraPosition position;
    require(tundraGetPosition(r.pcm, &position), "a render has a position");
    checkRenderedPosition(r.song, position, r.from, r.done);
    if (r.floats && r.total >= comparedFrames) {
        tundraDestroy(r.floats);
        r.floats = nullptr;
    }
}

// tundraGetDuration finds the end the bounded scan found, and the render
// passes it there: a render whose last block began after it has passed the
// end, one whose last block ends before it has not.
void checkDuration(const Render& r, int32_t rate, int32_t passes, const tundra::SongScan& scan) {
    TundraDuration d;
    require(tundraGetPlayerDuration(r.pcm, r.song, passes, &d), "a loaded song has a duration");
    require(d.found && d.frames == scan.frames, "the duration is where the scan ends");
    require(d.lastOrder == scan.lastOrder && d.lastRow == scan.lastRow, "the last row is the scan's");
    require(d.nextOrder == scan.nextOrder && d.nextRow == scan.nextRow, "the next row is the scan's");
    require(d.nextOrder >= 0 && d.nextOrder < r.song->songLength, "the end goes on inside the orders");
    require(d.lastOrder >= 0 && d.lastOrder < r.song->songLength, "the end comes inside the orders");
    if (r.seeked || passes != 1) return;
    TundraPosition position;
    tundraGetPosition(r.pcm, &position);
    const int32_t blockFrames = tundra::blockFramesAt(rate);
    if (d.frames < r.total) require(position.endsPassed >= 1, "the render has passed the end the scan found");
    if (d.frames >= r.total - 1 + blockFrames)
        require(position.endsPassed == 0, "the render ends where the scan does");
}

void renderOfflinePair(const uint8_t* data, size_t size) {
    xm::installMemoryHooks();
    xm::setMemoryFile("fuzz.xm", std::vector<uint8_t>(data, data + size));
    Song* song = songLoad("fuzz.xm", nullptr);
    require(song != nullptr, "songLoad loads what tundraLoadMemory loads");
    static std::vector<int16_t> pcm(size_t{SONG_BLOCK_FRAMES} * 2);
    PositionLogEntry position;
    require(songRenderStart(song), "the offline pair starts");
    require(songRenderBlocks(pcm.data(), &position, 1) == 1, "the offline pair renders");
    require(position.order < song->songLength, "the offline pair's order lies inside the song");
    songFree(song);
    xm::clearMemoryFiles();
}

// The song rendered, sought in and measured at the factors `factors`.
void play(const Song* song, const Choices& choices, const double* factors) {
    const int32_t rate = rateOf(choices.at(0));
    const int32_t passes = 1 + (choices.at(1) >> 6);
    auto scan = std::make_unique<tundra::SongScan>();
    const bool ends = endsWithin(song, rate, passes, scannedTicks, *scan,
                                 static_cast<int32_t>(factors[0] * tundra::unitFactor + 0.5));
    const int64_t frames = std::min(renderedFrames, framesForTicks(song, rate, renderedTicks));
    Render r{song, tundraCreate(rate), tundraCreate(rate), (choices.at(1) >> 3) & 3};
    require(r.pcm && r.floats, "contexts are created");
    require(tundraSetInterpolation(r.pcm, r.interpolation) &&
                tundraSetInterpolation(r.floats, r.interpolation),
            "every interpolation can be set");
    for (TundraPlayer* player : {r.pcm, r.floats})
        require(tundraSetTempoFactor(player, factors[0]) && tundraSetPitchFactor(player, factors[1]),
                "factors from 0.25 to 4 are taken");
    require(tundraStart(r.pcm, song) && tundraStart(r.floats, song), "a loaded song starts");
    static std::vector<int16_t> pcm(2 * 4096);
    static std::vector<float> floats(2 * 4096);
    for (size_t k = 2; r.total < frames; ++k) {
        const uint8_t choice = choices.at(k);
        if (ends && (choices.at(1) & runSeeks) && (choice & 0x70) == 0x70) seek(r, choices.at(k + 1));
        const int32_t frames = 1 + (choice & 0x0F) * 256 + choice;
        renderChunk(r, frames, pcm, floats);
    }
    if (ends) checkDuration(r, rate, passes, *scan);
    tundraDestroy(r.floats);
    tundraDestroy(r.pcm);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[160];
    Song* song = tundraLoadMemory(data, size, error, sizeof error);
    if (song == nullptr) return 0;
    const Choices choices = choicesOf(data, size);
    play(song, choices, factorPairs[0]);
    // The last choice byte picks them (shared with the chunks', which is harmless).
    const int32_t pair = choices.at(19) & 7;
    if (pair != 0) play(song, choices, factorPairs[pair]);
    if ((choices.at(1) & runOfflinePair) == runOfflinePair) renderOfflinePair(data, size);
    tundraFreeSong(song);
    return 0;
}
