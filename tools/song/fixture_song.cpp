// The end-to-end test's song. Speed 4 at 125 BPM: a plain row lasts 80 ms,
// and EEF on a row holds it sixteen times as long, 1.28 s. The song passes
// order positions 0..7 with short patterns and holds these points of the
// slide schedule: (0, 0) picture 1, (1, 0) picture 0, (4, 2) picture 5,
// (6, 4) picture 2, (7, 3) the blank picture 6, and the end point (7, 63),
// the last held at speed 4 after 59 one-tick rows. A steady tone that
// changes note at every order position keeps the audio non-silent.
#include "tools/song/songs.h"
#include "tools/song/synth.h"

namespace {

enum { toneCh, flowCh, delayCh, channelCount };
constexpr uint8_t toneIns = 1;
constexpr uint8_t patternDelayAll = 0xEF; // EEF: the row lasts 16 x speed ticks
constexpr uint8_t extended = 0xE, setSpeed = 0xF;

void hold(xm::Pattern& p, int row, int channel) {
    p.cell(row, channel).effect = extended;
    p.cell(row, channel).param = patternDelayAll;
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
    hold(m.pattern(0), 0, flowCh);
    hold(m.pattern(1), 0, flowCh);
    hold(m.pattern(4), 2, flowCh);
    hold(m.pattern(6), 4, flowCh);
    xm::Pattern& last = m.pattern(7);
    hold(last, 3, flowCh);
    last.cell(4, flowCh) = {0, 0, 0, setSpeed, 1};
    // The delay takes the speed that an earlier channel of the row set.
    last.cell(63, flowCh) = {0, 0, 0, setSpeed, 4};
    hold(last, 63, delayCh);
    return m;
}
