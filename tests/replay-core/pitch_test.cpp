// Periods, frequencies, steps, gains and the ghost-voice hand-over.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>

#include "player/replay/pitch.h"
#include "player/replay/replayer.h"

using namespace tundra;

namespace {

// Checks how pitch, volume, panning and note starts travel from a channel to a mixer voice, with
// no song loaded and nothing mixed. Apart from the period table, the cases take one path: fill in
// channel and song fields, set bits in channel.updateFlags, call updateVoice, then read the voice.
// The bits choose what is passed on, so a value set without its bit stays behind in the channel.
// Channel, voices and replayer live on between the calls of a test, and several tests count on a
// later call starting from what an earlier one left.
struct PeriodCase {
    int32_t note;
    // In 128ths of the way to the neighbouring note: a positive value shortens the period, a
    // negative one lengthens it.
    int32_t finetune;
    int32_t period;
};

// Twelve notes halve the period, and fractions are dropped: note 120 is 27392 / 1024 = 26.75, so
// 26. The finetune share is cut to a whole number before it is applied: -64 at note 48 is half of
// 1813 - 1712 = 101, so 50 is added and 1762 results, while finetune 1 amounts to less than one
// unit and leaves 1712 unchanged. Note 255 lies so high that the period reaches 0, which callers
// must be ready for.
TEST(NoteToPeriod, MatchesTheAmigaTableWithFinetune) {
    const PeriodCase cases[] = {
        {0, 0, 27392},
        {12, 0, 13696},
        {48, 0, 1712},
        {60, 0, 856},
        {72, 0, 428},
        {96, 0, 107},
        {120, 0, 26},
        {255, 0, 0},
        {48, 127, 1616},
        {48, -128, 1813},
        {48, 64, 1664},
        {48, -64, 1762},
        {48, 1, 1712},
        // Note 0 scales a negative finetune with the interval above it.
        {0, -1, 27404},
        // -128 goes all the way down to the next lower note.
        {1, -128, 27392},
    };
    for (const PeriodCase& c : cases) {
        EXPECT_EQ(noteToPeriod(c.note, c.finetune), c.period)
            << "note " << c.note << " finetune " << c.finetune;
    }
}

// A fresh channel bound to voice `index`, as playback start leaves it.
struct Fixture : ::testing::Test {
    Channel channel{};
    Song song{};
    Sample sample{};
    int16_t frames[64]{};
    std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>();
    std::unique_ptr<Replayer> replayer = std::make_unique<Replayer>();
    // Must stay declared after mixer, because members are initialised in declaration order and
    // this one reads through that pointer.
    Voice* voiceTable = mixer->voices;

    void SetUp() override {
        // Index must equal the place in the table; the hand-over tests check that voices 3 and 35
        // keep theirs when one is copied onto the other.
        for (int i = 0; i < voiceCount; ++i)
            voiceTable[i].index = i;
        // Any later trigger may move this pointer to the partner voice 35, so tests read through
        // channel.voice unless they mean a fixed table entry.
        channel.voice = &voiceTable[3];
        replayer->song = &song;
        replayer->outputRate = 44100;
        replayer->voices = voiceTable;
        // Full global volume, so that channel volume 64 can reach the voice maximum of 127.
        replayer->state.globalVolume = 64;
        // The data starts sampleRoomFrames into the array, which leaves room in front of frame 0.
        // sampleRoomFrames plus the 40 frames of length must fit in the 64 of the array.
        sample.data = frames + sampleRoomFrames;
        sample.length = 40;
        sample.loopStart = 0;
        sample.loopLength = 40;
        sample.loopMode = loopNone;
    }

    // Passes on the pitch alone and returns a copy of the resulting step. The flags, period and
    // delta it writes stay in the fixture, so a test that goes on afterwards inherits them.
    FramePosition stepFor(uint16_t flags, int32_t period, int32_t delta = 0) {
        song.flags = flags;
        channel.period = period;
        channel.periodDelta = delta;
        channel.updateFlags = updateFrequency;
        updateVoice(&channel, &sample, *replayer);
        return channel.voice->step;
    }
};

struct StepCase {
    uint16_t flags; // bit 0: linear table
    // Period and delta are kept apart because the two tables combine them with opposite signs.
    int32_t period;
    int32_t delta;
    int64_t hz; // frequency the step must stand for
};

// The step is hz * 2^32 / 44100 rounded down; compare it bit for bit.
uint64_t stepBits(int64_t hz) {
    // The highest frequency used, 255 * 44100 = 11245500, is below 2^24, so the shift by 32 stays
    // within 64 bits. The fixed 44100 makes this helper valid only while the replayer's outputRate
    // has that value.
    return (static_cast<uint64_t>(hz) << 32) / 44100u;
}
uint64_t stepBits(FramePosition p) {
    // Whole frames go in the upper half and the fraction in the lower, so one frame per output
    // frame is 2^32 and the result compares directly with the other overload.
    return (static_cast<uint64_t>(static_cast<uint32_t>(p.integer)) << 32) | p.fraction;
}

using Frequency = Fixture;

// In the linear table 768 units are an octave: 5376 is 768 above 4608 and gives half of 8363, cut
// to 4181. A delta of 64 there acts like period 4544, one semitone up. In the Amiga table the
// frequency is 14317056 divided by period plus delta: 1712 gives 8362.76, so 8362, and 1712 + 1712
// gives 4181. Both tables hold the result between 100 Hz and 255 times the output rate.
TEST_F(Frequency, LinearAndAmigaTablesGiveTheseFrequencies) {
    const StepCase cases[] = {
        {1, 4608, 0, 8363},
        {1, 5376, 0, 4181},
        {1, 4544, 0, 8860},
        {1, 4608, 64, 8860}, // a positive delta raises the pitch in the linear table
        // 2^(956/768) lands just below a whole number with an exact 1/768 and
        // just above it with the single-precision constant the table uses.
        {1, 3652, 0, 19819},
        {1, 3137, 0, 31546},
        {0, 1712, 0, 8362},
        {0, 1712, 1712, 4181},  // ... and lowers it in the Amiga table
        {1, 20000, 0, 100},     // far below 100 Hz plays at 100 Hz
        {0, 200000, 0, 100},    // 71 Hz
        {0, -1000, 0, 100},     // a negative sum is a negative frequency
        {0, 1, 0, 255 * 44100}, // 14317056 Hz is held at 255 frames a frame
        {1, -40000, 0, 255 * 44100},
    };
    for (const StepCase& c : cases) {
        // The frequency has to be cut to whole hertz before the step is formed; a step built from
        // 8362.76 Hz would differ in its low bits and fail here.
        EXPECT_EQ(stepBits(stepFor(c.flags, c.period, c.delta)), stepBits(c.hz))
            << "flags " << c.flags << " period " << c.period << " delta " << c.delta;
    }
}

// Compares with literal numbers instead of stepBits, so a mistake in that helper cannot hide. The
// slow case is 14317056 / 300000 = 47 Hz, raised to 100 Hz, and 100 * 2^32 / 44100 rounded down is
// 0x949B92.
TEST_F(Frequency, StepOfMiddleNoteHasThisExactFraction) {
    const FramePosition step = stepFor(1, 4608);
    EXPECT_EQ(step.integer, 0);
    EXPECT_EQ(step.fraction, 0x308C1011u);
    const FramePosition slow = stepFor(0, 300000);
    EXPECT_EQ(slow.integer, 0);
    EXPECT_EQ(slow.fraction, 0x949B92u);
}

// Period 1 asks for 14317056 Hz, about 324 frames per output frame, and is held at exactly 255,
// which is why the fraction is 0.
TEST_F(Frequency, HighestStepStaysBelow256Frames) {
    const FramePosition step = stepFor(0, 1);
    EXPECT_EQ(step.integer, 255);
    EXPECT_EQ(step.fraction, 0u);
}

TEST_F(Frequency, ZeroPeriodSumKeepsThePreviousStepAndClearsTheBit) {
    // Gives the voice a known step first, so that keeping it can be told from resetting it.
    stepFor(1, 4608);
    const FramePosition before = channel.voice->step;
    song.flags = 0; // Amiga periods
    channel.period = 100;
    // 100 - 100 = 0 would be the divisor in the Amiga table, so there is no frequency to compute
    // and the old step has to stand.
    channel.periodDelta = -100;
    channel.updateFlags = updateFrequency | updateVolume;
    updateVoice(&channel, &sample, *replayer);
    EXPECT_EQ(stepBits(channel.voice->step), stepBits(before));
    // Only the frequency bit is taken away; the volume bit is still set when updateVoice returns.
    // That is why tests assign updateFlags afresh before a call instead of adding to it.
    EXPECT_EQ(channel.updateFlags, updateVolume);
}

// The channel keeps its last step and works it out again only when the
// period, its offset, the rate or the table changes: whatever it was asked
// before, it gives the step a fresh channel gives.
TEST_F(Frequency, AKeptStepIsTheOneAFreshChannelWorksOut) {
    struct Request {
        uint16_t flags; // bit 0: linear table
        int32_t period, delta, rate;
    };
    // The order matters, since a request is checked against what the one before it left behind.
    // 4544 + 64 and 4672 - 64 both sum to 4608, which is all the Amiga table looks at, but the
    // linear table takes the delta away and sees 4480 and 4736. A kept step recognised by the sum
    // alone would therefore return the wrong pitch.
    const Request requests[] = {
        {1, 4608, 0, 44100},   {1, 4608, 0, 44100}, // the same again
        {1, 4608, 0, 48000},                        // another rate
        {0, 4608, 0, 48000},                        // the Amiga table
        {0, 4544, 64, 48000},                       // the same sum split otherwise
        {1, 4544, 64, 48000},                       // ... in the linear table, another pitch
        {1, 4672, -64, 48000}, {1, 4672, -64, 8000},
    };
    for (const Request& r : requests) {
        replayer->outputRate = r.rate;
        const FramePosition kept = stepFor(r.flags, r.period, r.delta);
        // The new channel has no earlier step to reuse and sits on voice 5, so working it out does
        // not disturb the fixture's channel on voice 3. It shares the song flags and output rate
        // just set.
        Channel fresh{};
        fresh.voice = &voiceTable[5];
        fresh.period = r.period;
        fresh.periodDelta = r.delta;
        fresh.updateFlags = updateFrequency;
        updateVoice(&fresh, &sample, *replayer);
        EXPECT_EQ(stepBits(kept), stepBits(fresh.voice->step))
            << "flags " << r.flags << " period " << r.period << " delta " << r.delta << " rate " << r.rate;
    }
}

using Gains = Fixture;

// The expected volume is 127 scaled by each factor's share of its full value and cut: 60 - 20 = 40
// of 64 gives 79.375, so 79. The split is volume * (255 - panning) / 255 and volume * panning /
// 255, each cut on its own. At panning 128 that is 63.2 and 63.7, both 63, so the two sides may
// add up to one less than the volume.
TEST_F(Gains, VolumeAndPanningSplitIntoLeftAndRight) {
    struct Case {
        int32_t volume, delta, env, fadeout, global, panning;
        int32_t vol, left, right;
    };
    const Case cases[] = {
        {64, 0, 64, 65536, 64, 128, 127, 63, 63},  {64, 0, 64, 65536, 64, 0, 127, 127, 0},
        {64, 0, 64, 65536, 64, 255, 127, 0, 127},  {32, 0, 64, 65536, 64, 128, 63, 31, 31},
        {60, -20, 64, 65536, 64, 128, 79, 39, 39}, {64, 0, 32, 65536, 64, 128, 63, 31, 31},
        {64, 0, 64, 32768, 64, 128, 63, 31, 31},   {64, 0, 64, 65536, 0, 128, 0, 0, 0},
        {0, 0, 64, 65536, 64, 128, 0, 0, 0},
    };
    for (const Case& c : cases) {
        channel.volume = c.volume;
        channel.volumeDelta = c.delta;
        channel.volumeEnvelope.value = c.env;
        channel.fadeoutVolume = c.fadeout;
        replayer->state.globalVolume = c.global;
        channel.panning = c.panning;
        // 32 is the middle of the panning envelope and moves nothing, so the channel's panning
        // arrives unchanged.
        channel.panningEnvelope.value = 32;
        channel.updateFlags = updateVolume | updatePanning;
        updateVoice(&channel, &sample, *replayer);
        const Voice& v = *channel.voice;
        EXPECT_EQ(v.volume, c.vol) << "volume " << c.volume << " delta " << c.delta;
        EXPECT_EQ(v.panning, c.panning);
        EXPECT_EQ(v.gainLeft, c.left);
        EXPECT_EQ(v.gainRight, c.right);
    }
}

// The envelope's distance from 32 is multiplied by a whole factor: the distance from the panning
// to the nearer end, counted up to 256, divided by 32 and cut. For 200 that is 56 / 32 = 1, so
// envelope 64 adds 32 and gives 232, not 255. At 255 the factor is 0, so the envelope has no
// effect.
TEST_F(Gains, PanningEnvelopeMovesOnlyAsFarAsThereIsRoom) {
    struct Case {
        int32_t panning, env, result;
    };
    const Case cases[] = {
        {128, 64, 255}, // 128 + 4 * 32 = 256, held at 255
        {128, 0, 0},
        {128, 32, 128},
        {128, 40, 160},
        {200, 64, 232},
        {0, 64, 0},
        {255, 0, 255},
        {255, 64, 255},
        {64, 0, 0},
        {-40, 64, 0}, // an unclamped slide below 0 is clamped
                      // in the end
        {300, 32, 255},
    };
    channel.volume = 64;
    channel.volumeEnvelope.value = 64;
    channel.fadeoutVolume = 65536;
    // Sets the voice volume to 127 once. The loop below sends panning only, so the gains it checks
    // also show that a panning update splits the volume already in the voice.
    channel.updateFlags = updateVolume;
    updateVoice(&channel, &sample, *replayer);
    for (const Case& c : cases) {
        channel.panning = c.panning;
        channel.panningEnvelope.value = c.env;
        channel.updateFlags = updatePanning;
        updateVoice(&channel, &sample, *replayer);
        const Voice& v = *channel.voice;
        EXPECT_EQ(v.panning, c.result) << "panning " << c.panning << " env " << c.env;
        EXPECT_EQ(v.gainLeft, 127 * (255 - c.result) / 255);
        EXPECT_EQ(v.gainRight, 127 * c.result / 255);
    }
}

TEST_F(Gains, VolumeUpdateSplitsWithThePanningOfTheLastPanningUpdate) {
    channel.volume = 64;
    channel.volumeEnvelope.value = 64;
    channel.fadeoutVolume = 65536;
    channel.panning = 0;
    channel.panningEnvelope.value = 32;
    // At this point the voice volume is still 0, so both gains are 0 and only the panning is
    // stored for the volume update that follows.
    channel.updateFlags = updatePanning;
    updateVoice(&channel, &sample, *replayer);
    channel.panning = 255; // not passed on: no panning update this tick
    channel.updateFlags = updateVolume;
    updateVoice(&channel, &sample, *replayer);
    EXPECT_EQ(channel.voice->gainLeft, 127);
    EXPECT_EQ(channel.voice->gainRight, 0);
}

using NoteStart = Fixture;

// Each channel owns two voices, 3 and 35 here, 32 apart. A start on a sounding voice copies it to
// its partner, begins the new note there and leaves the old one behind to fade, so the channel
// swaps sides on every such start.
TEST_F(NoteStart, ChannelThreeMovesToItsGhostPartnerAndBack) {
    channel.volume = 64;
    channel.volumeEnvelope.value = 64;
    channel.fadeoutVolume = 65536;
    channel.panning = 128;
    channel.panningEnvelope.value = 32;
    song.flags = linearFrequencyTable;
    channel.period = 4608;
    channel.updateFlags = updateTrigger | updateVolume | updatePanning | updateFrequency;
    updateVoice(&channel, &sample, *replayer);
    // Voice 3 was idle: the note starts in place.
    ASSERT_EQ(channel.voice, &voiceTable[3]);
    EXPECT_EQ(voiceTable[3].sample, &sample);
    EXPECT_EQ(voiceTable[3].gainLeft, 63);
    // The target gain is 63 but the current gain begins at 0, so the note is ramped up from
    // silence.
    EXPECT_EQ(voiceTable[3].currentGainLeft, 0);
    EXPECT_EQ(voiceTable[35].sample, nullptr);

    // The mixer has moved it on meanwhile.
    voiceTable[3].position = {0x80000000u, 17};
    // Current gains are in 256ths of a gain step, so this is a ramp that has arrived at its target
    // of 63.
    voiceTable[3].currentGainLeft = 63 * 256;
    voiceTable[3].currentGainRight = 63 * 256;
    // A copy at another address: the checks tell the notes apart by sample pointer, though both
    // point at the same frames.
    Sample second = sample;
    // The frequency bit is left out on purpose, so the new voice can have the right step only if
    // the copy brought it along.
    channel.updateFlags = updateTrigger | updateVolume | updatePanning;
    updateVoice(&channel, &second, *replayer);
    ASSERT_EQ(channel.voice, &voiceTable[35]);
    const Voice& ghost = voiceTable[3];
    EXPECT_EQ(ghost.index, 3);
    EXPECT_EQ(ghost.sample, &sample);
    EXPECT_EQ(ghost.position.integer, 17);
    EXPECT_EQ(ghost.position.fraction, 0x80000000u);
    EXPECT_EQ(ghost.volume, 0);
    EXPECT_EQ(ghost.gainLeft, 0);
    EXPECT_EQ(ghost.gainRight, 0);
    EXPECT_EQ(ghost.currentGainLeft, 63 * 256); // the mixer ramps it down from here
    EXPECT_TRUE(ghost.fadingOut);               // ... and ends it once silent
    EXPECT_EQ(stepBits(ghost.step), stepBits(8363));
    const Voice& fresh = voiceTable[35];
    // The copy must leave out the index, or two voices would claim to be number 3 and the pairing
    // would break.
    EXPECT_EQ(fresh.index, 35);
    EXPECT_EQ(fresh.sample, &second);
    EXPECT_EQ(fresh.position.integer, 0);
    EXPECT_EQ(fresh.position.fraction, 0u);
    EXPECT_EQ(fresh.currentGainLeft, 0);
    EXPECT_EQ(fresh.gainLeft, 63);
    EXPECT_EQ(fresh.direction, 1);
    EXPECT_EQ(stepBits(fresh.step), stepBits(8363)); // carried over in the copy
    EXPECT_FALSE(fresh.fadingOut);

    // The third start cuts off the first note's ghost on voice 3.
    voiceTable[35].position = {0u, 9};
    Sample third = sample;
    // With the trigger bit alone, the third note has to take its gains from the second note,
    // before that one's are set to 0.
    channel.updateFlags = updateTrigger;
    updateVoice(&channel, &third, *replayer);
    ASSERT_EQ(channel.voice, &voiceTable[3]);
    EXPECT_EQ(voiceTable[3].index, 3);
    EXPECT_EQ(voiceTable[3].sample, &third);
    EXPECT_EQ(voiceTable[3].position.integer, 0);
    EXPECT_EQ(voiceTable[3].gainLeft, 63); // the second note's gains, copied over
    EXPECT_FALSE(voiceTable[3].fadingOut);
    EXPECT_EQ(voiceTable[35].index, 35);
    EXPECT_EQ(voiceTable[35].sample, &second);
    EXPECT_EQ(voiceTable[35].position.integer, 9);
    EXPECT_EQ(voiceTable[35].volume, 0);
    EXPECT_EQ(voiceTable[35].gainLeft, 0);
    EXPECT_EQ(voiceTable[35].gainRight, 0);
    EXPECT_TRUE(voiceTable[35].fadingOut);
}

// The limit is loopStart + loopLength, and reaching it already counts as past it: 1000 + 3000 =
// 4000 rejects offset 4000 and accepts 3999. A rejected offset starts the note at frame 0.
TEST_F(NoteStart, StartOffsetBeginsTheNoteUnlessItLiesPastTheLoopEnd) {
    struct Case {
        uint32_t loopStart, loopLength, offset, position;
    };
    const Case cases[] = {
        {0, 4000, 5000, 0},
        {1000, 3000, 4000, 0},
        {1000, 3000, 3999, 3999},
        {0, 8000, 5000, 5000},
    };
    for (const Case& c : cases) {
        // Clears the note left by the previous case; otherwise the trigger would find voice 3 busy
        // and move to its partner. This wipes the index too, so it is set again.
        voiceTable[3] = Voice{};
        voiceTable[3].index = 3;
        channel.voice = &voiceTable[3];
        // These lengths go far beyond the 64 frames behind sample.data, so this sample must not be
        // mixed here.
        sample.length = c.loopStart + c.loopLength;
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        channel.startOffset = c.offset;
        channel.voice->direction = directionBackward;
        channel.voice->rampRemaining = 40;
        channel.updateFlags = updateTrigger;
        updateVoice(&channel, &sample, *replayer);
        EXPECT_EQ(channel.voice->position.integer, static_cast<int32_t>(c.position)) << "offset " << c.offset;
        // The offset is used up by the start even when it was rejected, so it cannot leak into the
        // next note.
        EXPECT_EQ(channel.startOffset, 0u);
        EXPECT_EQ(channel.voice->direction, 1);
        EXPECT_EQ(channel.voice->rampRemaining, 0);
    }
}

// A rewind stays on the same voice, keeps its gains and ignores the sample passed in, here
// emptySample. The pending offset of 7 is dropped, not applied: the position becomes 0.
TEST_F(NoteStart, RewindResetsPositionAndDirectionButNotTheSample) {
    Voice& v = *channel.voice;
    v.sample = &sample;
    v.position = {123u, 30};
    channel.startOffset = 7;
    v.direction = directionBackward;
    v.gainLeft = 50;
    channel.updateFlags = updateRewind;
    updateVoice(&channel, &emptySample, *replayer);
    EXPECT_EQ(channel.voice, &voiceTable[3]);
    EXPECT_EQ(v.sample, &sample);
    EXPECT_EQ(v.position.integer, 0);
    EXPECT_EQ(v.position.fraction, 0u);
    EXPECT_EQ(channel.startOffset, 0u);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.gainLeft, 50);
}

// The channel holds values that would change volume and step if passed on, so an unchanged voice
// shows that the flags alone decide.
TEST_F(NoteStart, NoFlagsLeaveTheVoiceAlone) {
    Voice& v = *channel.voice;
    v.sample = &sample;
    v.position = {5u, 6};
    v.gainLeft = 9;
    v.step = {77u, 1};
    channel.updateFlags = 0;
    channel.volume = 64;
    channel.volumeEnvelope.value = 64;
    channel.fadeoutVolume = 65536;
    channel.period = 4608;
    song.flags = linearFrequencyTable;
    updateVoice(&channel, &emptySample, *replayer);
    EXPECT_EQ(v.sample, &sample);
    EXPECT_EQ(v.position.integer, 6);
    EXPECT_EQ(v.position.fraction, 5u);
    EXPECT_EQ(v.gainLeft, 9);
    EXPECT_EQ(v.volume, 0);
    EXPECT_EQ(v.step.integer, 1);
    EXPECT_EQ(v.step.fraction, 77u);
    EXPECT_EQ(channel.voice, &voiceTable[3]);
}

} // namespace
