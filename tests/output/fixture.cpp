/*
 * Builds a small song in memory and gives output tests what they compare against. The song is
 * written as module bytes and then loaded from them. Expected positions come from a separate
 * player that renders offline, while the block count and the device choice concern playback
 * already set up elsewhere.
 */
#include "tests/output/fixture.h"

#include <algorithm>
#include <cmath>

#include "player/output.h"
#include "tests/support/audio_manual.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

// The choice stays on the shared default player after the test, until another call replaces it.
void useManualDevice() {
    defaultPlayer().output.device = &manualSoundDevice();
}
void useSystemDevice() {
    defaultPlayer().output.device = nullptr;
}

// The highest block number in the ring plus one: slots holding 4, 5 and 3 give 6. Starting from -1
// gives 0 when no slot holds a block.
int32_t renderedBlocks() {
    int32_t latest = -1;
    for (int32_t k = 0; k < blockCount; ++k)
        latest = std::max(latest, songBlockIn(k));
    return latest + 1;
}

std::vector<BlockPosition> renderedPositions(const Song* song, int32_t blocks) {
    std::vector<BlockPosition> positions;
    TundraPlayer* render = tundraCreate(44100);
    std::vector<int16_t> pcm(2 * blockFrames);
    if (render != nullptr && tundraStart(render, song)) {
        // A short render ends the list early, so it may hold fewer than `blocks` entries; a failed
        // start leaves it empty.
        for (int32_t k = 0; k < blocks && tundraRender(render, pcm.data(), blockFrames) == blockFrames; ++k) {
            TundraPosition p;
            tundraGetPosition(render, &p);
            positions.push_back(BlockPosition{p.order, p.row, p.tick, p.endsPassed, p.frames, false});
        }
    }
    tundraDestroy(render);
    return positions;
}

std::vector<uint8_t> fixtureSongBytes() {
    xm::Module m;
    m.channels = 3;
    m.speed = 3;
    m.bpm = 97;
    m.orders = {0, 1, 0};

    xm::Instrument& saw = m.instrument(1);
    saw.volumeEnvelope = xm::Envelope({{0, 64}, {8, 40}, {30, 20}});
    xm::Sample& sawSample = saw.addSample();
    sawSample.bits = 16;
    for (int i = 0; i < 200; ++i)
        sawSample.frames.push_back(static_cast<int16_t>(-20000 + i * 200));
    sawSample.loop = xm::Loop::forward;
    sawSample.loopStart = 0;
    sawSample.loopLength = 200;

    xm::Instrument& blip = m.instrument(2);
    xm::Sample& blipSample = blip.addSample();
    blipSample.bits = 8;
    for (int i = 0; i < 3000; ++i)
        blipSample.frames.push_back(
            static_cast<int16_t>(std::lround(100.0 * std::sin(i * 0.07) * (1.0 - i / 3000.0))));
    blipSample.panning = 40;

    xm::Pattern& p0 = m.pattern(0);
    p0.rows = 16;
    p0.cell(0, 0) = {49, 1, 0x40, 0, 0};
    p0.cell(0, 1) = {37, 2, 0, 0, 0};
    p0.cell(2, 1) = {44, 2, 0, 0x0A, 0x04}; // volume slide down
    p0.cell(4, 0) = {52, 1, 0, 0x04, 0x48}; // vibrato
    p0.cell(6, 2) = {61, 1, 0x30, 0, 0x37}; // arpeggio
    p0.cell(9, 0) = {xm::keyOff, 0, 0, 0, 0};
    p0.cell(10, 1) = {40, 2, 0, 0x0F, 0x05}; // speed 5
    p0.cell(12, 2) = {56, 1, 0xC8, 0, 0};    // panning from the volume column
    xm::Pattern& p1 = m.pattern(1);
    p1.rows = 32;
    // From 0x20 up the parameter of effect F sets the tempo, below that the speed, so speed 5 from
    // pattern 0 still holds here.
    p1.cell(0, 0) = {45, 1, 0, 0x0F, 140};  // tempo 140
    p1.cell(3, 1) = {33, 2, 0, 0x03, 0x20}; // tone portamento
    p1.cell(8, 2) = {64, 1, 0x20, 0, 0};
    // Rows 21 to 31 never play, and the last order enters pattern 0 at row 4, past its first
    // notes: 16 + 21 + 12 = 49 rows in all.
    p1.cell(20, 0) = {0, 0, 0, 0x0D, 0x04}; // pattern break to row 4
    return m.bytes();
}

// Each call loads a new song, null on failure, which the caller releases with songFree.
Song* loadFixtureSong() {
    return xm::loadSongFromBytes(fixtureSongBytes());
}
