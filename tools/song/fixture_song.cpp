// The end-to-end test's song. Speed 4 at 125 BPM: a plain row lasts 80 ms;
// a held row sets speed 8 and EEF, so it lasts 16 x 8 ticks, 2.56 s (long
// enough for slow screenshots on a busy machine). The song passes
// order positions 0..7 with short patterns and holds these points of the
// slide schedule: (0, 0) picture 1, (1, 0) picture 0, (4, 2) picture 5,
// (6, 4) picture 2, (7, 3) the blank picture 6, and the end point (7, 63),
// after 59 one-tick rows. A steady tone that
// changes note at every order position keeps the audio non-silent.
#include "tools/song/songs.h"
#include "tools/song/synth.h"

namespace {

enum { toneCh, flowCh, delayCh, channelCount };
constexpr uint8_t toneIns = 1;
// EEF: the row lasts 16 x speed ticks.
constexpr uint8_t patternDelayAll = xm::nibbleCommand(xm::Extended::patternDelay, 15);

// The delay takes the speed that an earlier channel of the same row set;
// the next row goes back to `speedAfter`.
void hold(xm::Pattern& p, int row, int speedAfter) {
    p.cell(row, flowCh) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 8};
    p.cell(row, delayCh) = {0, 0, 0, xm::Effect::extended, patternDelayAll};
    if (row + 1 < p.rows)
        p.cell(row + 1, flowCh) = {0, 0, 0, xm::Effect::setSpeedOrTempo, static_cast<uint8_t>(speedAfter)};
}

} // namespace

xm::Module fixtureSong() {
    xm::Module m;
    m.name = "tundra e2e fixture";
    m.trackerName = "make-song";
    m.channels = channelCount;
    m.speed = 4;
    m.bpm = 125;
    m.orders = {0, 1, 2, 3, 4, 5, 6, 7};

    xm::Instrument& tone = m.instrument(toneIns);
    tone.name = "tone";
    xm::Sample& s = tone.addSample();
    s.bits = 16;
    s.frames = synth::toFrames(synth::saw(12), 0.5);
    s.loop = xm::Loop::forward;
    s.loopLength = static_cast<uint32_t>(s.frames.size());
    s.relativeNote = synth::relativeNote;
    s.volume = 48;

    // Order position k plays pattern k; each starts a note of its own.
    const uint8_t notes[8] = {46, 49, 53, 56, 58, 53, 51, 46}; // A-3 C-4 E-4 G-4 A-4 E-4 D-4 A-3
    const int rows[8] = {4, 4, 4, 4, 4, 4, 8, 64};
    for (int k = 0; k < 8; ++k) {
        xm::Pattern& p = m.pattern(k);
        p.rows = rows[k];
        p.cell(0, toneCh) = {notes[k], toneIns, 0, 0, 0};
    }
    hold(m.pattern(0), 0, 4);
    hold(m.pattern(1), 0, 4);
    hold(m.pattern(4), 2, 4);
    hold(m.pattern(6), 4, 4);
    hold(m.pattern(7), 3, 1);
    hold(m.pattern(7), 63, 4);
    return m;
}
