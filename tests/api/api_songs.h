// Songs built in code for the context tests, and small helpers over the
// public interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/player.h"
#include "tools/xmwriter/xmwriter.h"

// Two instruments, three order positions over two 16-row patterns (order 2
// plays pattern 0 again), speed 3 at 125 BPM: notes, slides, vibrato and a
// volume envelope, so every frame depends on the replayer.
inline xm::Module melodySong() {
    xm::Module m;
    m.channels = 3;
    m.speed = 3;
    m.bpm = 125;
    m.orders = {0, 1, 0};
    xm::Instrument& lead = m.instrument(1);
    lead.volumeEnvelope = xm::Envelope({{0, 64}, {6, 40}, {30, 24}});
    xm::Sample& saw = lead.addSample();
    saw.bits = 16;
    for (int i = 0; i < 128; ++i)
        saw.frames.push_back(static_cast<int16_t>(-12000 + i * 190));
    saw.loop = xm::Loop::forward;
    saw.loopLength = 128;
    xm::Instrument& bass = m.instrument(2);
    xm::Sample& square = bass.addSample();
    square.bits = 8;
    for (int i = 0; i < 64; ++i)
        square.frames.push_back(i < 32 ? 90 : -90);
    square.loop = xm::Loop::pingPong;
    square.loopStart = 8;
    square.loopLength = 48;
    square.panning = 60;
    for (int p = 0; p < 2; ++p) {
        xm::Pattern& pattern = m.pattern(p);
        pattern.rows = 16;
        for (int row = 0; row < 16; row += 4) {
            pattern.cell(row, 0) = {static_cast<uint8_t>(49 + row / 2 + 5 * p), 1, 0, xm::Effect::vibrato,
                                    0x36};
            pattern.cell(row + 2, 1) = {static_cast<uint8_t>(25 + 7 * p), 2, xm::setVolumeByte(40),
                                        xm::Effect::volumeSlide, 0x02};
        }
        pattern.cell(5, 2) = {61, 1, 0, xm::Effect::arpeggio, 0x37};
    }
    return m;
}

// A song that goes everywhere a seek has to follow: a pattern loop, a
// pattern delay, speed and tempo changes, notes that start while others
// ring (ghost voices and ramps) and, at the end, a jump back to order 1.
inline xm::Module windingSong() {
    xm::Module m = melodySong();
    m.orders = {0, 1, 2};
    xm::Pattern& first = m.pattern(0);
    first.cell(2, 2) = {0, 0, 0, xm::Effect::extended, xm::nibbleCommand(xm::Extended::patternLoop, 0)};
    first.cell(5, 2) = {0, 0, 0, xm::Effect::extended, xm::nibbleCommand(xm::Extended::patternLoop, 2)};
    first.cell(8, 2) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 5};
    first.cell(10, 2) = {0, 0, 0, xm::Effect::extended, xm::nibbleCommand(xm::Extended::patternDelay, 2)};
    first.cell(12, 2) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 150};
    m.pattern(1).cell(6, 2) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 4};
    xm::Pattern& last = m.pattern(2);
    last.rows = 12;
    last.cell(0, 0) = {40, 2, 0, xm::Effect::setSpeedOrTempo, 2};
    last.cell(3, 1) = {52, 1, 0, xm::Effect::tonePortamento, 0x20};
    last.cell(7, 2) = {0, 0, 0, xm::Effect::positionJump, 1};
    return m;
}

inline Song* loadModuleBytes(const xm::Module& m) {
    const std::vector<uint8_t> bytes = m.bytes();
    return tundraLoadMemory(bytes.data(), bytes.size(), nullptr, 0);
}

// The first `frames` frames of the song in a context of its own.
inline std::vector<int16_t> renderAlone(const Song* song, int32_t rate, int32_t frames) {
    std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
    TundraPlayer* player = tundraCreate(rate);
    if (player == nullptr || !tundraStart(player, song) || tundraRender(player, pcm.data(), frames) != frames)
        pcm.clear();
    tundraDestroy(player);
    return pcm;
}

// Renders `limit` frames, or until the render gives fewer than asked.
inline std::vector<int16_t> renderUpTo(TundraPlayer* player, int64_t limit) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(2 * 1500);
    for (int64_t done = 0; done < limit;) {
        const auto ask = static_cast<int32_t>(std::min<int64_t>(1500, limit - done));
        const int32_t n = tundraRender(player, chunk.data(), ask);
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + 2 * n);
        done += n;
        if (n < ask) break;
    }
    return pcm;
}
