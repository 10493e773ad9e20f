// Starting playback and mixing a song tick by tick.
#include <cstring>

#include "player/mixer/mixer.h"
#include "replay_fixture.h"

using namespace tundra;

namespace {

using PlaybackTest = ReplayTest;

// Tests starting a song and mixing it through the playback layer, where the sequencer is driven by
// frames instead of direct calls. playbackStart has to bring voices, play state and the song's
// channels back to their beginnings, whatever ran before. playbackRun then counts down the frames
// left in the current tick and runs the sequencer when more frames are wanted and none remain.
// Tick lengths follow the tempo: 44100 * 2.5 / 32 is 3445 whole frames.
TEST_F(PlaybackTest, ResetClearsVoicesSongStateAndTheSongsChannelsOnly) {
    m.channels = 3;
    m.speed = 5;
    m.bpm = 32;
    addInstrument(1, 64);
    // Together with the tempo change in the next cell, this leaves a delay and a tick length in
    // the state that the restart must undo.
    cell(0, 0) = {49, 1, 0, Effect::extended, nibbleCommand(Extended::patternDelay, 3)};
    cell(0, 1) = {0, 0, 0, Effect::setSpeedOrTempo, 0xFF};
    start();
    tick(3);
    // Voice 40 belongs to none of the three channels, whose pairs are 0 to 2 and 32 to 34, so
    // clearing only voices in use would miss it.
    mixer->voices[40].sample = &emptySample;
    replayer->channels[3].volume = 77; // past the song's channels
    replayer->channels[2].volume = 33;
    state().nextOrder = 5;

    restart();
    EXPECT_EQ(mixer->rampLength, 128);
    // The inverse of the ramp length, 1 / 128, which must change together with it.
    EXPECT_EQ(mixer->rampLengthInv, 0.0078125f);
    for (int i = 0; i < voiceCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mixer->voices[i].index, i);
        EXPECT_EQ(mixer->voices[i].sample, nullptr);
        EXPECT_EQ(mixer->voices[i].step.integer, 1);
        EXPECT_EQ(mixer->voices[i].step.fraction, 0u);
        EXPECT_EQ(mixer->voices[i].gainLeft, 0);
        EXPECT_EQ(mixer->voices[i].rampRemaining, 0);
    }
    EXPECT_EQ(state().globalVolume, 64);
    // -1 means that no jump is pending; 0 would be a real order.
    EXPECT_EQ(state().nextOrder, -1);
    EXPECT_EQ(state().nextRow, -1);
    EXPECT_EQ(state().speed, 5);
    EXPECT_EQ(state().row, 0);
    EXPECT_EQ(state().order, 0);
    EXPECT_EQ(state().tick, 0);
    EXPECT_EQ(state().patternDelay, 0);
    EXPECT_EQ(state().tickSamplesLeft, 0);
    EXPECT_EQ(state().samplesPerTick, 3445);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(replayer->channels[c].voice, &mixer->voices[c]);
        EXPECT_EQ(replayer->channels[c].volume, 0);
        EXPECT_EQ(replayer->channels[c].instrumentIndex, 0);
    }
    EXPECT_EQ(replayer->channels[3].volume, 77);
}

TEST_F(PlaybackTest, TheSequencerRunsWhereTheFramesOfATickRunOut) {
    m.speed = 2;
    cell(1, 0) = {0, 0, 0, Effect::setSpeedOrTempo, 32};
    start();
    ASSERT_EQ(state().samplesPerTick, 882);
    std::vector<float> out(2 * 4000, 0.0f);

    // The first frame runs a tick and uses one of its 882 frames, leaving 881, which the next two
    // spans of 500 and 381 use up exactly.
    mix(out.data(), 1);
    EXPECT_EQ(state().tick, 1);
    EXPECT_EQ(state().tickSamplesLeft, 881);

    // Spans that cut through ticks carry the remainder over.
    mix(out.data(), 500);
    mix(out.data(), 381);
    EXPECT_EQ(state().tick, 1);
    // With no frames left the next tick is still not run; it waits until another frame is asked
    // for.
    EXPECT_EQ(state().tickSamplesLeft, 0);
    mix(out.data(), 882);
    EXPECT_EQ(state().row, 0);
    EXPECT_EQ(state().tick, 0);
    EXPECT_EQ(state().tickSamplesLeft, 0);

    // Row 1 sets 32 BPM on its first tick, which already lasts 3445 frames.
    mix(out.data(), 1);
    EXPECT_EQ(state().row, 1);
    EXPECT_EQ(state().samplesPerTick, 3445);
    EXPECT_EQ(state().tickSamplesLeft, 3444);
    mix(out.data(), 3444);
    EXPECT_EQ(state().tick, 1);
    mix(out.data(), 3445);
    // Row 1 also ends after two ticks, so the parameter 32 changed the tempo and left the speed at
    // 2.
    EXPECT_EQ(state().tick, 0);
    EXPECT_EQ(state().row, 1);
}

TEST_F(PlaybackTest, MixedSoundMatchesTheVoices) {
    m.channels = 1;
    xm::Sample& s = addInstrument(1, 64, 4000);
    // With a constant level the expected output does not depend on pitch or position, and the loop
    // over the whole sample keeps it sounding for all 2000 frames.
    s.frames.assign(4000, 8000);
    s.loop = xm::Loop::forward;
    s.loopStart = 0;
    s.loopLength = 4000;
    cell(0, 0) = {49, 1, 0, Effect::setPanning, 0x00}; // full left
    start();
    std::vector<float> out(2 * 2000, 0.0f);
    mix(out.data(), 2000);
    ASSERT_NE(voice(0).sample, nullptr);
    EXPECT_EQ(voice(0).gainLeft, 127);
    EXPECT_EQ(voice(0).gainRight, 0);
    // After the ramp, a constant sample at gain 127 of 255.
    EXPECT_FLOAT_EQ(out[2 * 1500], static_cast<float>(8000.0 * static_cast<float>(127 * (1.0f / 255))));
    EXPECT_EQ(out[2 * 1500 + 1], 0.0f);
    EXPECT_EQ(out[0], 0.0f); // the ramp starts from silence
}

// Zero and negative frame counts must neither run the first tick nor write to the buffer.
TEST_F(PlaybackTest, NothingHappensForAnEmptySpan) {
    start();
    std::vector<float> out(2, 1.5f);
    mix(out.data(), 0);
    mix(out.data(), -5);
    EXPECT_EQ(state().tick, 0);
    EXPECT_EQ(state().songFrames, 0);
    EXPECT_EQ(out[0], 1.5f);
}

} // namespace
