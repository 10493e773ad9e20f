// Starting playback and mixing a song tick by tick.
#include <cstring>

#include "player/mixer/mixer.h"
#include "replay_fixture.h"

namespace {

using PlaybackTest = ReplayTest;

TEST_F(PlaybackTest, ResetClearsVoicesSongStateAndTheSongsChannelsOnly) {
    m.channels = 3;
    m.speed = 5;
    m.bpm = 32;
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, 14, 0xE3};
    cell(0, 1) = {0, 0, 0, 15, 0xFF};
    start();
    tick(3);
    voiceTable[40].sample = &emptySample;
    channelTable[3].volume = 77; // past the song's channels
    channelTable[2].volume = 33;
    song->nextOrder = 5;

    playbackReset(song);
    EXPECT_EQ(rampLength, 128);
    EXPECT_EQ(rampLengthInv, 0.0078125f);
    for (int i = 0; i < voiceCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(voiceTable[i].index, i);
        EXPECT_EQ(voiceTable[i].sample, nullptr);
        EXPECT_EQ(voiceTable[i].step.integer, 1);
        EXPECT_EQ(voiceTable[i].step.fraction, 0u);
        EXPECT_EQ(voiceTable[i].gainLeft, 0);
        EXPECT_EQ(voiceTable[i].rampRemaining, 0);
    }
    EXPECT_EQ(song->globalVolume, 64);
    EXPECT_EQ(song->nextOrder, -1);
    EXPECT_EQ(song->nextRow, -1);
    EXPECT_EQ(song->speed, 5);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->order, 0);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->patternDelay, 0);
    EXPECT_EQ(song->tickSamplesLeft, 0);
    EXPECT_EQ(song->samplesPerTick, 3445);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(channelTable[c].voice, &voiceTable[c]);
        EXPECT_EQ(channelTable[c].volume, 0);
        EXPECT_EQ(channelTable[c].instrumentIndex, 0);
    }
    EXPECT_EQ(channelTable[3].volume, 77);
}

TEST_F(PlaybackTest, TheTickHandlerRunsWhereTheFramesOfATickRunOut) {
    m.speed = 2;
    cell(1, 0) = {0, 0, 0, 15, 32};
    start();
    ASSERT_EQ(song->samplesPerTick, 882);
    std::vector<float> out(2 * 4000, 0.0f);

    playbackMix(song, out.data(), 1);
    EXPECT_EQ(song->tick, 1);
    EXPECT_EQ(song->tickSamplesLeft, 881);

    // Spans that cut through ticks carry the remainder over.
    playbackMix(song, out.data(), 500);
    playbackMix(song, out.data(), 381);
    EXPECT_EQ(song->tick, 1);
    EXPECT_EQ(song->tickSamplesLeft, 0);
    playbackMix(song, out.data(), 882);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->tickSamplesLeft, 0);

    // Row 1 sets 32 BPM on its first tick, which already lasts 3445 frames.
    playbackMix(song, out.data(), 1);
    EXPECT_EQ(song->row, 1);
    EXPECT_EQ(song->samplesPerTick, 3445);
    EXPECT_EQ(song->tickSamplesLeft, 3444);
    playbackMix(song, out.data(), 3444);
    EXPECT_EQ(song->tick, 1);
    playbackMix(song, out.data(), 3445);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->row, 1);
}

TEST_F(PlaybackTest, MixedSoundMatchesTheVoices) {
    m.channels = 1;
    xm::Sample& s = addInstrument(1, 64, 4000);
    s.frames.assign(4000, 8000);
    s.loop = xm::Loop::forward;
    s.loopStart = 0;
    s.loopLength = 4000;
    cell(0, 0) = {49, 1, 0, 8, 0x00}; // full left
    start();
    std::vector<float> out(2 * 2000, 0.0f);
    playbackMix(song, out.data(), 2000);
    ASSERT_NE(voice(0).sample, nullptr);
    EXPECT_EQ(voice(0).gainLeft, 127);
    EXPECT_EQ(voice(0).gainRight, 0);
    // After the ramp, a constant sample at gain 127 of 255.
    EXPECT_FLOAT_EQ(out[2 * 1500], static_cast<float>(8000.0 * static_cast<float>(127 * (1.0f / 255))));
    EXPECT_EQ(out[2 * 1500 + 1], 0.0f);
    EXPECT_EQ(out[0], 0.0f); // the ramp starts from silence
}

TEST_F(PlaybackTest, NothingHappensForAnEmptySpan) {
    start();
    std::vector<float> out(2, 1.5f);
    playbackMix(song, out.data(), 0);
    playbackMix(song, out.data(), -5);
    playbackMix(song, nullptr, 10);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(out[0], 1.5f);
}

} // namespace
