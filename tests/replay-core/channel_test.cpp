// The channel reset that a cell naming an instrument triggers.
#include <gtest/gtest.h>

#include "player/replay/channel.h"

using namespace tundra;

namespace {

// A channel with every field that the reset must leave alone set to a mark.
Channel usedChannel() {
    // Fields not marked below start at zero. That includes waveControl, so by default a reset
    // clears both the vibrato and the tremolo phase.
    Channel c{};
    c.volume = 5;
    c.panning = 6;
    c.period = 1234;
    c.notePeriod = 1300;
    c.keyNote = 40;
    c.realNote = 41;
    c.instrumentIndex = 2;
    c.volumeEnvelope.fixed = 0x123456;
    c.panningEnvelope.fixed = 0x654321;
    c.volumeEnvelope.value = 3;
    c.volumeEnvelope.point = 4;
    c.volumeEnvelope.tick = 99;
    c.volumeEnvelope.step = -7;
    c.panningEnvelope.value = 9;
    c.panningEnvelope.point = 2;
    c.panningEnvelope.tick = 88;
    c.panningEnvelope.step = 11;
    c.keyOff = true;
    c.fadeoutVolume = 100;
    c.volumeEnvelope.done = true;
    c.panningEnvelope.done = true;
    c.autoVibratoSweep = 3;
    c.autoVibratoPos = 200;
    c.vibratoPos = 12;
    c.tremoloPos = -9;
    c.tremorCounter = 2;
    c.tremorOn = 3;
    c.tremorOff = 4;
    c.portaSpeed = 8;
    c.volumeSlideMemory = 0x21;
    c.loopRow = 16;
    c.loopCount = 2;
    // Two flags are already up, so the tests can tell that the reset adds its own flags instead of
    // replacing the set.
    c.updateFlags = updateFrequency | updateTrigger;
    return c;
}

// The sample's 48 and 200 differ from the marks 5 and 6, so a match proves that the reset copied
// them.
TEST(ResetChannel, TakesTheSampleDefaultsAndRestartsEnvelopesAndFadeout) {
    Sample sample{};
    sample.volume = 48;
    sample.panning = 200;
    Channel c = usedChannel();
    resetChannel(&c, &sample);
    EXPECT_EQ(c.volume, 48);
    EXPECT_EQ(c.panning, 200);
    // 64 for volume and 32 for panning are the neutral values, which stay in force while the
    // instrument's envelopes are off.
    EXPECT_EQ(c.volumeEnvelope.value, 64);
    EXPECT_EQ(c.volumeEnvelope.point, 0);
    EXPECT_EQ(c.volumeEnvelope.tick, 0);
    EXPECT_EQ(c.volumeEnvelope.step, 0);
    EXPECT_EQ(c.panningEnvelope.value, 32);
    EXPECT_EQ(c.panningEnvelope.point, 0);
    EXPECT_EQ(c.panningEnvelope.tick, 0);
    EXPECT_EQ(c.panningEnvelope.step, 0);
    EXPECT_FALSE(c.keyOff);
    // Full level; after a key-off, advanceEnvelopes subtracts the instrument's fadeout from it on
    // each tick.
    EXPECT_EQ(c.fadeoutVolume, 65536);
    EXPECT_FALSE(c.volumeEnvelope.done);
    EXPECT_FALSE(c.panningEnvelope.done);
    EXPECT_EQ(c.autoVibratoSweep, 0);
    EXPECT_EQ(c.autoVibratoPos, 0);
    EXPECT_EQ(c.vibratoPos, 0);
    EXPECT_EQ(c.tremoloPos, 0);
    EXPECT_EQ(c.tremorCounter, 0);
    EXPECT_EQ(c.updateFlags, updateFrequency | updateTrigger | updateVolume | updatePanning);

    // What the reset does not touch.
    EXPECT_EQ(c.volumeEnvelope.fixed, 0x123456);
    EXPECT_EQ(c.panningEnvelope.fixed, 0x654321);
    EXPECT_EQ(c.period, 1234);
    EXPECT_EQ(c.notePeriod, 1300);
    EXPECT_EQ(c.keyNote, 40);
    EXPECT_EQ(c.realNote, 41);
    EXPECT_EQ(c.instrumentIndex, 2);
    EXPECT_EQ(c.tremorOn, 3);
    EXPECT_EQ(c.tremorOff, 4);
    EXPECT_EQ(c.portaSpeed, 8);
    EXPECT_EQ(c.volumeSlideMemory, 0x21);
    EXPECT_EQ(c.loopRow, 16);
    EXPECT_EQ(c.loopCount, 2);
}

// The silence comes from the sample's zero volume and not from the fade-out, which still restarts
// at full level.
TEST(ResetChannel, EmptySampleGivesSilenceAtTheLeft) {
    Channel c = usedChannel();
    resetChannel(&c, &emptySample);
    EXPECT_EQ(c.volume, 0);
    EXPECT_EQ(c.panning, 0);
    EXPECT_EQ(c.fadeoutVolume, 65536);
}

// The low nibble of waveControl decides for vibrato and the high one for tremolo. With 0x37 the
// low 7 keeps the vibrato phase at 12, while the high 3 clears the tremolo phase from -9 to 0.
TEST(ResetChannel, WaveControlNibblesOfFourOrMoreKeepThePhases) {
    struct Case {
        uint8_t waveControl;
        int8_t vibratoPos, tremoloPos;
    };
    const Case cases[] = {
        {0x00, 0, 0},  {0x03, 0, 0},  {0x33, 0, 0},   {0x04, 12, 0}, {0x0F, 12, 0},
        {0x40, 0, -9}, {0xF0, 0, -9}, {0x44, 12, -9}, {0x37, 12, 0}, {0x73, 0, -9},
    };
    for (const Case& k : cases) {
        // A fresh channel for each case, because a reset may already have cleared the phases.
        Channel c = usedChannel();
        c.waveControl = k.waveControl;
        resetChannel(&c, &emptySample);
        EXPECT_EQ(c.vibratoPos, k.vibratoPos) << "waveControl " << int(k.waveControl);
        EXPECT_EQ(c.tremoloPos, k.tremoloPos) << "waveControl " << int(k.waveControl);
        // The reset reads the setting but must not change it, or the next note would treat the
        // phases differently.
        EXPECT_EQ(c.waveControl, k.waveControl);
    }
}

} // namespace
