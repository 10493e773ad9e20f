// Songs built with the XM writer, loaded from memory and stepped tick by
// tick through the sequencer clock, with the channel and voice tables in view.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <memory>

#include "player/loader/song.h"
#include "player/playback.h"
#include "player/replay/channel.h"
#include "player/replay/row.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

// Linear period of a pattern note with finetune 0 and relative note 0.
inline int32_t linearPeriod(int note) {
    return 7680 - 64 * (note - 1);
}

// A playback context at 44,100 Hz, on the heap (it is large).
inline std::unique_ptr<Player> makePlayer(int32_t rate = 44100) {
    auto player = std::make_unique<Player>();
    player->outputRate = rate;
    return player;
}

class ReplayTest : public ::testing::Test {
  protected:
    xm::Module m;
    Song* song = nullptr;
    std::unique_ptr<Player> player = makePlayer();

    ReplayTest() { m.channels = 2; }
    ~ReplayTest() override {
        if (song != nullptr) songRelease(song);
    }

    // An instrument with one looped 16-bit sample of `frames` frames.
    xm::Sample& addInstrument(int number, uint8_t volume = 64, uint32_t frames = 4000) {
        xm::Instrument& instrument = m.instrument(number);
        xm::Sample& s = instrument.addSample();
        s.bits = 16;
        s.frames.assign(frames, 1000);
        s.volume = volume;
        s.panning = 128;
        return s;
    }

    xm::Cell& cell(int row, int channel, int pattern = 0) { return m.pattern(pattern).cell(row, channel); }

    // Loads the module and resets playback; the first tick is not yet run.
    void start() {
        song = xm::loadSongFromBytes(m.bytes());
        ASSERT_NE(song, nullptr) << songLoadError();
        playbackReset(*player, song);
    }

    PlayState& state() { return player->state; }

    void tick(int count = 1) {
        for (int i = 0; i < count; ++i)
            song->tickHandler(player.get());
    }

    // Runs whole rows: ticks until the clock is back at a row's first tick.
    void finishRow() {
        do
            tick();
        while (state().tick != 0);
    }

    // The (order, row) of the row each of `ticks` calls starts, for calls
    // that start one.
    std::vector<std::pair<int, int>> rowStarts(int ticks) {
        std::vector<std::pair<int, int>> starts;
        for (int i = 0; i < ticks; ++i) {
            const bool first = state().tick == 0;
            tick();
            if (first) starts.emplace_back(state().order, state().row);
        }
        return starts;
    }

    Channel& ch(int c) { return player->channels[c]; }
    Voice& voice(int c) { return *player->channels[c].voice; }
};
