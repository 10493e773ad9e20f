// Songs built with the XM writer, loaded from memory and stepped tick by
// tick through the sequencer clock: a replayer and a mixer as a context
// holds them, with the channels and the voices in view.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <memory>

#include "player/loader/song.h"
#include "player/playback.h"
#include "player/replay/channel.h"
#include "player/replay/replayer.h"
#include "player/replay/row.h"
#include "player/replay/sequencer.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

// Linear period of a pattern note with finetune 0 and relative note 0.
inline int32_t linearPeriod(int note) {
    return 7680 - 64 * (note - 1);
}

class ReplayTest : public ::testing::Test {
  protected:
    xm::Module m;
    Song* song = nullptr;
    // On the heap: they are large.
    std::unique_ptr<Replayer> replayer = std::make_unique<Replayer>();
    std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>();
    ListenerControls controls;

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

    // Loads the module and starts it at 44,100 Hz; the first tick is not
    // yet run.
    void start() {
        song = xm::loadSongFromBytes(m.bytes());
        ASSERT_NE(song, nullptr) << songLoadError();
        restart();
    }
    void restart() { playbackStart(*replayer, *mixer, controls, song, 44100); }

    // Mixes `frames` output frames into `out` as every output does.
    void mix(float* out, int32_t frames) { playbackRun(*replayer, *mixer, controls, out, frames); }

    PlayState& state() { return replayer->state; }

    void tick(int count = 1) {
        for (int i = 0; i < count; ++i)
            sequencerTick(*replayer);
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

    Channel& ch(int c) { return replayer->channels[c]; }
    Voice& voice(int c) { return *replayer->channels[c].voice; }
};
