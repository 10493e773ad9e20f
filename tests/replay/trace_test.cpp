// Per-tick traces of a few effects, compared with recorded text files in
// golden/. A difference means the replayer's output changed. To record the
// files again on purpose, run with TUNDRA_RECORD_TRACES=1 and review the diff.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "replay_fixture.h"

using namespace tundra;

namespace {

// Renders a song's first ticks as text and compares it with a stored file, so a test only sets up
// the module, calls start() and names its file. The comparison is exact: a change to the header,
// column widths or number formats alters the expected text of the tests here as much as a change
// in playback does.
class TraceTest : public ReplayTest {
  protected:
    // One line per channel and tick: position, channel state, voice state.
    std::string trace(int ticks) {
        std::ostringstream out;
        out << "order row tick ch | period pdelta volume vdelta panning | voice volume panning gainL gainR "
               "step\n";
        for (int i = 0; i < ticks; ++i) {
            // Read before tick(), because afterwards the counter already names the next tick.
            const int32_t t = state().tick;
            tick();
            for (int c = 0; c < m.channels; ++c) {
                const Channel& channel = ch(c);
                // Followed after the tick, so when a note start switches voices the line shows the
                // new one; its index column tells which.
                const Voice& v = *channel.voice;
                char line[160];
                std::snprintf(
                    line, sizeof line, "%2d %2d %2d %d | %5d %4d %3d %4d %3d | %2d %3d %3d %3d %3d %u.%08x\n",
                    state().order, state().row, t, c, channel.period, channel.periodDelta, channel.volume,
                    channel.volumeDelta, channel.panning, v.index, v.volume, v.panning, v.gainLeft,
                    v.gainRight, static_cast<unsigned>(v.step.integer), v.step.fraction);
                out << line;
            }
        }
        return out.str();
    }

    void compareWithGolden(const std::string& name, const std::string& actual) {
        const std::string path = std::string(REPLAY_GOLDEN_DIR) + "/" + name + ".trace";
        const char* record = std::getenv("TUNDRA_RECORD_TRACES");
        // Only the exact value 1 records; with another value, or none, the test compares.
        if (record != nullptr && std::string(record) == "1") {
            std::ofstream(path) << actual;
            // The skip returns from this function only, so a test should call it as its last step.
            // Recording then counts as skipped, not as passed.
            GTEST_SKIP() << "recorded " << path;
        }
        std::ifstream file(path);
        // A missing file fails with its path instead of being compared as empty text.
        ASSERT_TRUE(file) << "missing " << path;
        std::stringstream expected;
        expected << file.rdbuf();
        EXPECT_EQ(actual, expected.str());
    }
};

// Three rows of four ticks, with two effects at work at a time on several cells.
TEST_F(TraceTest, SlidesAndModulators) {
    m.channels = 2;
    m.speed = 4;
    addInstrument(1, 48);
    xm::Sample& low = addInstrument(2, 64);
    low.relativeNote = -12;
    cell(0, 0) = {49, 1, 0, Effect::vibrato, 0x48}; // speed 4, depth 8
    // Panning 64 by the volume column.
    cell(0, 1) = {37, 2, nibbleCommand(VolumeCommand::setPanning, 4), Effect::arpeggio, 0x37};
    // The target is 4 * 64 = 256 below the current period, but a row of four ticks slides three
    // times by 64. The portamento therefore ends the row 64 short of note 53.
    cell(1, 0) = {53, 0, 0, Effect::tonePortamento, 0x10};
    // The volume slides down by the column and up by Axy.
    cell(1, 1) = {0, 0, nibbleCommand(VolumeCommand::slideDown, 2), Effect::volumeSlide, 0x20};
    cell(2, 0) = {0, 0, 0, Effect::vibratoVolumeSlide, 0x03};
    cell(2, 1) = {0, 0, 0, Effect::tremolo, 0x4C};
    start();
    compareWithGolden("slides_and_modulators", trace(12));
}

// Row 0 starts notes again, row 1 delays one and cuts the other, and row 2 begins a new note after
// the cut.
TEST_F(TraceTest, NoteStartsCutsAndDelaysInTheAmigaTable) {
    m.channels = 2;
    m.speed = 4;
    m.flags = 0;
    addInstrument(1, 40);
    cell(0, 0) = {49, 1, 0, Effect::extended, nibbleCommand(Extended::retrigger, 2)};
    // Interval 1 acts from tick 1 on, taking the volume through 40, 20, 10 and 5 within the row.
    cell(0, 1) = {49, 1, 0, Effect::multiRetrigger, 0x71}; // halving the volume
    cell(1, 0) = {56, 1, setVolumeByte(16), Effect::extended, nibbleCommand(Extended::noteDelay, 2)};
    cell(1, 1) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::noteCut, 1)};
    cell(2, 0) = {0, 0, 0, Effect::portamentoUp, 0x08};
    cell(2, 1) = {61, 1, 0, Effect::sampleOffset, 0x01}; // frame 256
    start();
    compareWithGolden("starts_cuts_delays_amiga", trace(12));
}

TEST_F(TraceTest, EnvelopesKeyOffAndAutoVibrato) {
    m.channels = 2;
    m.speed = 3;
    addInstrument(1, 64);
    xm::Instrument& instrument = m.instrument(1);
    instrument.volumeEnvelope.points = {{0, 64}, {2, 32}, {4, 48}};
    // With the envelope on, key-off does not silence the voice at once, so the release and
    // fade-out show up in the trace.
    instrument.volumeEnvelope.on = true;
    instrument.volumeEnvelope.sustain = true;
    // The envelope waits at tick 2 with value 32 and only goes on to 48 after key-off on row 2.
    instrument.volumeEnvelope.sustainPoint = 1;
    instrument.panningEnvelope.points = {{0, 32}, {3, 64}, {6, 0}};
    instrument.panningEnvelope.on = true;
    instrument.vibratoType = 0;
    instrument.vibratoDepth = 16;
    instrument.vibratoRate = 64;
    instrument.vibratoSweep = 2;
    // Doubled to 16384 a tick, this takes the fade-out from 65536 to 0 in four ticks. Key-off
    // comes on the seventh tick of twelve, so the trace also covers the silence after it.
    instrument.fadeout = 8192;
    cell(0, 0) = {49, 1, 0, 0, 0};
    // Position 3 lies beyond the sustain point at tick 2, so this channel enters the envelope
    // between 32 and 48, unlike channel 0.
    cell(0, 1) = {49, 1, 0, Effect::setEnvelopePosition, 0x03};
    cell(2, 0) = {xm::keyOff, 0, 0, 0, 0};
    cell(2, 1) = {0, 0, 0, Effect::keyOff, 0x00};
    start();
    compareWithGolden("envelopes_keyoff_autovibrato", trace(12));
}

} // namespace
