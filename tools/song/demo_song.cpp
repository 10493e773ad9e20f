// The show's song. 125 BPM at speed 6: a row is a sixteenth note (0.12 s), a
// beat four rows, a bar sixteen. The slide schedule switches pictures on the
// beats (row mod 4 = 0) and off-beats (row mod 4 = 2), so kick and snare sit
// on the beats and the hats on the off-beats, and the accents of order
// positions 0, 2, 3 and 6 fall on the rows the schedule names.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/song/songs.h"
#include "tools/song/synth.h"

namespace {

// Note numbers as patterns hold them: C-0 is 1, C-4 is 49.
enum Pitch { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr uint8_t note(Pitch pitch, int octave) {
    return static_cast<uint8_t>(1 + 12 * octave + pitch);
}
constexpr uint8_t off = xm::keyOff;

enum Channel { kickCh, snareCh, hatCh, bassCh, pad1Ch, pad2Ch, pad3Ch, leadCh, arpCh, fxCh, channelCount };
enum Instrument { kickIns = 1, snareIns, hatIns, openHatIns, bassIns, padIns, leadIns, pluckIns, crashIns };

using xm::Effect;
using xm::Extended;
using xm::nibbleCommand;

// The volume column's set-volume byte.
constexpr uint8_t vol(int v) {
    return xm::setVolumeByte(static_cast<uint8_t>(v));
}

struct Chord {
    uint8_t bass;               // root for the bass
    std::array<uint8_t, 3> pad; // the pad's three voices
    uint8_t arpNote;            // the pluck's root
    uint8_t arpParam;           // arpeggio intervals: 0x37 minor, 0x47 major
};

const Chord Am{note(A, 2), {note(A, 3), note(C, 4), note(E, 4)}, note(A, 4), 0x37};
const Chord Fmaj{note(F, 2), {note(A, 3), note(C, 4), note(F, 4)}, note(F, 4), 0x47};
const Chord Cmaj{note(C, 3), {note(G, 3), note(C, 4), note(E, 4)}, note(C, 5), 0x47};
const Chord Gmaj{note(G, 2), {note(G, 3), note(B, 3), note(D, 4)}, note(G, 4), 0x47};
const Chord Dm{note(D, 3), {note(A, 3), note(D, 4), note(F, 4)}, note(D, 5), 0x37};
const Chord Emaj{note(E, 2), {note(Gs, 3), note(B, 3), note(E, 4)}, note(E, 4), 0x47};

// One melody or part event: a note (0 for none, `off` for key off) and the
// rest of the cell.
struct Event {
    int row;
    uint8_t note;
    uint8_t volume = 0;
    Effect effect = Effect::arpeggio; // with param 0: no effect
    uint8_t param = 0;
};

class Composer {
  public:
    explicit Composer(xm::Module& module) : m(module) {}

    // Writes the given fields into a cell, leaving the others as they are.
    void put(int pattern, int row, int channel, uint8_t noteValue, uint8_t instrument, uint8_t volume = 0) {
        xm::Cell& c = m.pattern(pattern).cell(row, channel);
        c.note = noteValue;
        c.instrument = instrument;
        if (volume != 0) c.volume = volume;
    }
    void effect(int pattern, int row, int channel, Effect effect, uint8_t param) {
        xm::Cell& c = m.pattern(pattern).cell(row, channel);
        c.effect = static_cast<uint8_t>(effect);
        c.param = param;
    }
    void volumeColumn(int pattern, int row, int channel, uint8_t volume) {
        m.pattern(pattern).cell(row, channel).volume = volume;
    }

    // A part on one channel and instrument; key offs carry no instrument.
    void part(int pattern, int channel, uint8_t instrument, std::initializer_list<Event> events) {
        for (const Event& e : events) {
            xm::Cell& c = m.pattern(pattern).cell(e.row, channel);
            c.note = e.note;
            // A glide keeps the sounding note's volume and envelope: no
            // instrument in a tone-portamento cell.
            const bool note = e.note != 0 && e.note != off;
            c.instrument = (note && e.effect != Effect::tonePortamento) ? instrument : 0;
            c.volume = e.volume;
            c.effect = static_cast<uint8_t>(e.effect);
            c.param = e.param;
        }
    }

    // The pad holds one chord a bar on three channels.
    void pads(int pattern, int firstBar, std::initializer_list<Chord> chords, int volume) {
        int bar = firstBar;
        for (const Chord& chord : chords) {
            for (int voice = 0; voice < 3; ++voice)
                put(pattern, bar * 16, pad1Ch + voice, chord.pad[voice], padIns, vol(volume));
            ++bar;
        }
    }

    // Bass in eighths and sixteenths with short gaps (key offs) that make it
    // bounce: root, root, octave, root, root, fifth.
    void bassGroove(int pattern, int bar, const Chord& chord, int volume) {
        const int r = bar * 16;
        const uint8_t root = chord.bass;
        const Event line[] = {{0, root}, {2, off},  {3, root},  {5, off},  {6, uint8_t(root + 12)}, {7, off},
                              {8, root}, {10, off}, {11, root}, {13, off}, {14, uint8_t(root + 7)}};
        for (const Event& e : line) {
            xm::Cell& c = m.pattern(pattern).cell(r + e.row, bassCh);
            c.note = e.note;
            c.instrument = e.note == off ? 0 : bassIns;
            c.volume = e.note == off ? 0 : vol(volume);
        }
    }

    // The pluck restarts every `rowsPerNote` rows, alternating left and
    // right, and runs the chord's arpeggio until the next note (the
    // arpeggio does nothing on a note's first tick, so the panning effect
    // takes the note's row).
    void arpeggioBar(int pattern, int bar, const Chord& chord, int volume, int rowsPerNote = 4) {
        for (int row = 0; row < 16; ++row) {
            const int at = bar * 16 + row;
            if (row % rowsPerNote == 0) {
                put(pattern, at, arpCh, chord.arpNote, pluckIns, vol(volume));
                effect(pattern, at, arpCh, Effect::setPanning, (row / rowsPerNote) % 2 == 0 ? 0x50 : 0xB0);
            } else {
                effect(pattern, at, arpCh, Effect::arpeggio, chord.arpParam);
            }
        }
    }

    void clear(int pattern, int row, int channel) { m.pattern(pattern).cell(row, channel) = xm::Cell{}; }

    // Four-to-the-floor: kick on every beat, snare on beats 2 and 4, closed
    // hat on every off-beat, an open hat before the bar line.
    void beatBar(int pattern, int bar, bool snare = true, int hatVolume = 36) {
        const int r = bar * 16;
        for (int beat = 0; beat < 4; ++beat) {
            put(pattern, r + beat * 4, kickCh, note(C, 4), kickIns, vol(64));
            if (snare && beat % 2 == 1) put(pattern, r + beat * 4, snareCh, note(C, 4), snareIns, vol(52));
            const bool open = beat == 3;
            put(pattern, r + beat * 4 + 2, hatCh, note(C, 4), open ? openHatIns : hatIns,
                vol(open ? hatVolume - 6 : hatVolume));
        }
    }

    xm::Module& m;
};

// --- instruments ---------------------------------------------------------

// An envelope over ticks (50 a second at 125 BPM); -1 for no sustain or loop.
xm::Envelope envelope(std::vector<xm::EnvelopePoint> points, int sustainPoint = -1, int loopStart = -1,
                      int loopEnd = -1) {
    xm::Envelope e;
    e.points = std::move(points);
    e.on = true;
    e.sustain = sustainPoint >= 0;
    e.sustainPoint = static_cast<uint8_t>(sustainPoint >= 0 ? sustainPoint : 0);
    e.loop = loopStart >= 0;
    e.loopStart = static_cast<uint8_t>(loopStart >= 0 ? loopStart : 0);
    e.loopEnd = static_cast<uint8_t>(loopEnd >= 0 ? loopEnd : 0);
    return e;
}

constexpr double level = 0.9; // sample peak, of full scale

xm::Sample& oneShot(xm::Instrument& ins, const std::vector<double>& wave, uint8_t volume, uint8_t panning) {
    xm::Sample& s = ins.addSample();
    s.bits = 16;
    s.frames = synth::toFrames(wave, level);
    s.volume = volume;
    s.panning = panning;
    s.relativeNote = synth::relativeNote;
    return s;
}

xm::Sample& looped(xm::Instrument& ins, const std::vector<double>& wave, uint8_t volume, uint8_t panning) {
    xm::Sample& s = oneShot(ins, wave, volume, panning);
    s.loop = xm::Loop::forward;
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(s.frames.size());
    return s;
}

void makeInstruments(xm::Module& m) {
    xm::Instrument& kick = m.instrument(kickIns);
    kick.name = "kick";
    oneShot(kick, synth::kick(), 64, 128);

    xm::Instrument& snare = m.instrument(snareIns);
    snare.name = "snare";
    oneShot(snare, synth::snare(), 56, 120);

    xm::Instrument& hat = m.instrument(hatIns);
    hat.name = "closed hat";
    oneShot(hat, synth::closedHat(), 40, 176);

    xm::Instrument& openHat = m.instrument(openHatIns);
    openHat.name = "open hat";
    oneShot(openHat, synth::openHat(), 34, 168);

    // Bass: a bright attack settling to a held level; a quick release after
    // key off.
    xm::Instrument& bass = m.instrument(bassIns);
    bass.name = "bass";
    looped(bass, synth::saw(24), 64, 128);
    bass.volumeEnvelope = envelope({{0, 64}, {3, 52}, {14, 40}, {40, 36}}, 3);
    bass.fadeout = 3000;

    // Pad: slow swell, held while the key is down, long release; the panning
    // envelope drifts it from side to side in a loop.
    xm::Instrument& pad = m.instrument(padIns);
    pad.name = "pad";
    looped(pad, synth::detunedSaws(10), 40, 128);
    pad.volumeEnvelope = envelope({{0, 0}, {24, 64}, {60, 50}}, 2);
    pad.panningEnvelope = envelope({{0, 22}, {96, 42}, {192, 22}}, -1, 0, 2);
    pad.fadeout = 300;
    pad.vibratoType = 0;
    pad.vibratoSweep = 60;
    pad.vibratoDepth = 2;
    pad.vibratoRate = 10;

    // Lead: a narrow pulse with a fast attack; vibrato comes from the pattern.
    xm::Instrument& lead = m.instrument(leadIns);
    lead.name = "lead";
    looped(lead, synth::pulse(0.3, 14), 48, 128);
    lead.volumeEnvelope = envelope({{0, 0}, {2, 64}, {12, 48}, {60, 40}}, 3);
    lead.fadeout = 900;

    // Pluck: dies away by itself.
    xm::Instrument& pluck = m.instrument(pluckIns);
    pluck.name = "pluck";
    looped(pluck, synth::pluckWave(), 44, 128);
    pluck.volumeEnvelope = envelope({{0, 64}, {6, 36}, {20, 14}, {50, 0}});

    xm::Instrument& crash = m.instrument(crashIns);
    crash.name = "crash";
    oneShot(crash, synth::crash(), 40, 96);
}

// --- patterns ------------------------------------------------------------

// Order position 0: the pads swell in, a snare at row 20 and a crash at row
// 24 answer the schedule's points there, the pluck enters at row 32 and the
// hats build up to the groove.
void intro(Composer& c, int p) {
    c.pads(p, 0, {Am, Fmaj, Cmaj, Gmaj}, 8);
    for (int ch = pad1Ch; ch <= pad3Ch; ++ch) {
        c.effect(p, 1, ch, Effect::volumeSlide, 0x10); // +1 a tick up to full
        for (int row = 2; row < 12; ++row)
            c.effect(p, row, ch, Effect::volumeSlide, 0x00);
        for (int bar = 1; bar < 4; ++bar)
            c.volumeColumn(p, bar * 16, ch, vol(44));
    }
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(36));
    c.put(p, 0, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 20, snareCh, note(C, 4), snareIns, vol(56));
    c.put(p, 24, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 24, fxCh, note(C, 4), crashIns, vol(30));
    c.arpeggioBar(p, 2, Cmaj, 30);
    c.arpeggioBar(p, 3, Gmaj, 36);
    // The bass enters on C and glides down to G.
    c.part(p, bassCh, bassIns,
           {{32, note(C, 3), vol(48)},
            {48, note(G, 2), 0, Effect::tonePortamento, 0x0C},
            {49, 0, 0, Effect::tonePortamento, 0}});
    // Hats in sixteenths, louder every beat, and a snare run into the groove.
    for (int row = 48; row < 64; ++row)
        c.put(p, row, hatCh, note(C, 4), hatIns, vol(10 + (row - 48) * 2));
    for (int row = 56; row < 64; row += 2)
        c.put(p, row, snareCh, note(C, 4), snareIns, vol(20 + (row - 56) * 5));
    c.put(p, 60, kickCh, note(C, 4), kickIns, vol(48));
}

// Order position 1: the groove. Rows 0..31 play twice (pattern loop).
void groove(Composer& c, int p) {
    const Chord chords[] = {Am, Fmaj, Cmaj, Gmaj};
    c.pads(p, 0, {Am, Fmaj, Cmaj, Gmaj}, 30);
    for (int bar = 0; bar < 4; ++bar) {
        c.beatBar(p, bar);
        c.bassGroove(p, bar, chords[bar], 52);
        c.arpeggioBar(p, bar, chords[bar], 28);
    }
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(34));
    c.effect(p, 0, fxCh, Effect::extended, nibbleCommand(Extended::patternLoop, 0));
    c.effect(p, 31, fxCh, Effect::extended, nibbleCommand(Extended::patternLoop, 1));
}

// The theme over Am F C G; `octave` 0 as first heard, 1 an octave higher.
void theme(Composer& c, int p, int octave, bool lastBarHeld) {
    const int o = 5 + octave;
    c.part(p, leadCh, leadIns,
           {{0, note(E, o)},
            {4, 0, 0, Effect::vibrato, 0x43},
            {6, note(D, o)},
            {10, note(C, o)},
            {12, note(D, o), 0, Effect::vibrato, 0x42},
            {16, note(C, o)},
            {18, 0, 0, Effect::vibrato, 0x43},
            {20, 0, 0, Effect::vibrato, 0},
            {22, note(A, o - 1)},
            {24, note(C, o)},
            {28, note(D, o)},
            {30, 0, 0, Effect::vibrato, 0},
            {32, note(E, o)},
            {36, 0, 0, Effect::vibrato, 0x44},
            {38, note(G, o)},
            {42, note(E, o), 0, Effect::tonePortamento, 0x20}, // glide down from G
            {43, 0, 0, Effect::tonePortamento, 0},
            {44, note(D, o)},
            {46, off}});
    if (lastBarHeld) {
        // The last bar: a long D with growing vibrato and a fade.
        c.part(p, leadCh, leadIns,
               {{48, note(D, o)},
                {52, 0, 0, Effect::vibrato, 0x34},
                {54, 0, 0, Effect::vibrato, 0},
                {56, 0, 0, Effect::vibrato, 0x46},
                {58, 0, 0, Effect::vibratoVolumeSlide, 0x02}, // with a volume slide down
                {60, 0, 0, Effect::vibratoVolumeSlide, 0x00},
                {61, 0, 0, Effect::vibratoVolumeSlide, 0x00},
                {62, note(B, o - 1), vol(40)},
                {63, 0, 0, Effect::portamentoUp, 0x04}});
    } else {
        c.part(p, leadCh, leadIns,
               {{48, note(D, o)},
                {50, 0, 0, Effect::arpeggio, 0x0C}, // trill up an octave
                {51, 0, 0, Effect::arpeggio, 0x0C},
                {52, note(B, o - 1)},
                {56, note(G, o - 1)},
                {58, 0, 0, Effect::vibrato, 0x44},
                {60, note(B, o - 1)},
                {62, note(D, o)},
                {63, 0, 0, Effect::volumeSlide, 0x04}});
    }
}

// Order position 2: the theme over the groove; the last bar breaks down to
// hits on rows 48, 52, 56, 60 and 62.
void themeA(Composer& c, int p) {
    const Chord chords[] = {Am, Fmaj, Cmaj};
    c.pads(p, 0, {Am, Fmaj, Cmaj, Gmaj}, 26);
    for (int bar = 0; bar < 3; ++bar) {
        c.beatBar(p, bar);
        c.bassGroove(p, bar, chords[bar], 52);
    }
    theme(c, p, 0, true);
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(36));
    // Breakdown: the bass holds G, the drums only mark the schedule's rows.
    c.part(p, bassCh, bassIns, {{48, note(G, 2), vol(52)}, {56, 0, 0, Effect::vibrato, 0x24}, {60, off}});
    c.put(p, 48, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 48, fxCh, note(C, 4), crashIns, vol(30));
    c.put(p, 52, snareCh, note(C, 4), snareIns, vol(48));
    c.put(p, 56, kickCh, note(C, 4), kickIns, vol(60));
    c.put(p, 60, snareCh, note(C, 4), snareIns, vol(52));
    c.put(p, 62, snareCh, note(C, 4), snareIns, vol(60));
    c.put(p, 62, kickCh, note(C, 4), kickIns, vol(56));
}

// Order position 3: the build over Dm Am F E, a snare flam on rows 48..51
// where the schedule flickers, and a pattern break after row 55 that drops
// the last half bar.
void build(Composer& c, int p) {
    const Chord chords[] = {Dm, Am, Fmaj};
    c.pads(p, 0, {Dm, Am, Fmaj, Emaj}, 30);
    for (int bar = 0; bar < 3; ++bar) {
        c.beatBar(p, bar, true, bar == 2 ? 30 : 36);
        c.bassGroove(p, bar, chords[bar], 52);
        c.arpeggioBar(p, bar, chords[bar], 24, 2);
    }
    for (int row = 32; row < 48; row += 2)
        c.put(p, row + 1, hatCh, note(C, 4), hatIns, vol(14 + row - 32));
    c.part(p, leadCh, leadIns,
           {{0, note(F, 5)},
            {4, note(E, 5)},
            {8, note(D, 5)},
            {12, note(A, 4)},
            {16, note(C, 5)},
            {20, 0, 0, Effect::vibrato, 0x44},
            {22, 0, 0, Effect::vibrato, 0},
            {24, note(E, 5)},
            {30, off},
            {32, note(F, 5)},
            {36, note(E, 5)},
            {40, note(C, 5)},
            {44, note(A, 4)},
            {48, note(Gs, 4)},
            {50, note(B, 4), 0, Effect::tonePortamento, 0x18},
            {51, 0, 0, Effect::tonePortamento, 0},
            {52, 0, 0, Effect::vibrato, 0x48},
            {54, 0, 0, Effect::vibrato, 0},
            {55, off}});
    c.put(p, 48, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 48, fxCh, note(C, 4), crashIns, vol(28));
    for (int row = 48; row <= 51; ++row)
        c.put(p, row, snareCh, note(C, 4), snareIns, vol(row == 50 ? 60 : 40));
    for (int row = 52; row <= 55; ++row)
        c.put(p, row, snareCh, note(C, 4), snareIns, vol(36 + (row - 52) * 8));
    c.put(p, 52, kickCh, note(C, 4), kickIns, vol(60));
    c.part(p, bassCh, bassIns,
           {{48, note(E, 2), vol(56)}, {52, note(E, 3), vol(56)}, {54, note(E, 2)}, {55, off}});
    c.effect(p, 55, fxCh, Effect::patternBreak, 0x00);
}

// Order positions 4 and 5: the theme again over the full band, the last bar
// answered differently.
void climax(Composer& c, int p) {
    const Chord chords[] = {Am, Fmaj, Cmaj, Gmaj};
    c.pads(p, 0, {Am, Fmaj, Cmaj, Gmaj}, 32);
    for (int bar = 0; bar < 4; ++bar) {
        c.beatBar(p, bar, true, 38);
        c.bassGroove(p, bar, chords[bar], 56);
        c.arpeggioBar(p, bar, chords[bar], 22, 2);
    }
    theme(c, p, 0, false);
    // The lead sits further right here; the pluck answers from the left.
    c.volumeColumn(p, 0, leadCh, 0xC0 | 0x9);
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(38));
    c.put(p, 32, fxCh, note(C, 4), crashIns, vol(26));
    // Sweep the crash across the stereo field.
    for (int row = 33; row < 48; ++row)
        c.effect(p, row, fxCh, Effect::panningSlide, row == 33 ? 0x20 : 0x00);
}

// Order position 6: over F G Am E the pictures change every two rows, then
// every beat; row 60 is a held hit (pattern delay) on a blank screen and
// rows 61..63 a snare pickup into the last chord.
void peak(Composer& c, int p) {
    const Chord chords[] = {Fmaj, Gmaj, Am, Emaj};
    c.pads(p, 0, {Fmaj, Gmaj, Am, Emaj}, 34);
    for (int bar = 0; bar < 4; ++bar) {
        c.bassGroove(p, bar, chords[bar], 56);
        c.arpeggioBar(p, bar, chords[bar], 24, 2);
    }
    for (int row = 0; row < 60; ++row) {
        if (row % 4 == 0) c.put(p, row, kickCh, note(C, 4), kickIns, vol(64));
        if (row % 8 == 4) c.put(p, row, snareCh, note(C, 4), snareIns, vol(50));
        if (row % 2 == 1 || (row >= 32 && row % 4 == 2))
            c.put(p, row, hatCh, note(C, 4), row % 4 == 2 ? openHatIns : hatIns, vol(row < 32 ? 24 : 32));
    }
    for (int row = 48; row < 60; ++row)
        c.put(p, row, snareCh, note(C, 4), snareIns, vol(18 + (row - 48) * 3));
    c.part(p, leadCh, leadIns,
           {{0, note(A, 5)},
            {4, 0, 0, Effect::vibrato, 0x44},
            {8, note(G, 5)},
            {12, note(F, 5)},
            {16, note(G, 5)},
            {20, 0, 0, Effect::vibrato, 0x44},
            {24, note(D, 5)},
            {28, note(G, 5), 0, Effect::tonePortamento, 0x10},
            {29, 0, 0, Effect::tonePortamento, 0},
            {30, 0, 0, Effect::tonePortamento, 0},
            {32, note(E, 5)},
            {38, note(C, 5)},
            {40, note(A, 5), 0, Effect::tonePortamento, 0x14},
            {41, 0, 0, Effect::tonePortamento, 0},
            {42, 0, 0, Effect::tonePortamento, 0},
            {44, 0, 0, Effect::vibrato, 0x45},
            {48, note(Gs, 5)},
            {52, 0, 0, Effect::vibrato, 0x46},
            {56, note(B, 5)},
            {58, 0, 0, Effect::vibratoVolumeSlide, 0x01},
            {60, off}});
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(36));
    // The hit: everything stops on a crash and the row is held four times
    // as long.
    c.put(p, 60, fxCh, note(C, 4), crashIns, vol(48));
    c.effect(p, 60, fxCh, Effect::extended, nibbleCommand(Extended::patternDelay, 3));
    c.put(p, 60, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 60, bassCh, note(E, 2), bassIns, vol(60));
    c.put(p, 61, bassCh, off, 0);
    for (int ch = pad1Ch; ch <= pad3Ch; ++ch)
        c.put(p, 60, ch, off, 0);
    for (int row = 60; row < 64; ++row)
        c.clear(p, row, arpCh);
    c.put(p, 60, arpCh, off, 0);
    for (int row = 61; row < 64; ++row)
        c.put(p, row, snareCh, note(C, 4), snareIns, vol(36 + (row - 61) * 12));
}

// Order position 7: the last chord rings and fades while the tempo slows;
// the show ends on row 63.
void outro(Composer& c, int p) {
    c.pads(p, 0, {Am}, 48);
    c.put(p, 0, kickCh, note(C, 4), kickIns, vol(64));
    c.put(p, 0, fxCh, note(C, 4), crashIns, vol(44));
    c.part(p, bassCh, bassIns, {{0, note(A, 2), vol(56)}, {16, 0, 0, Effect::volumeSlide, 0x01}, {32, off}});
    for (int row = 17; row < 32; ++row)
        c.effect(p, row, bassCh, Effect::volumeSlide, 0x00);
    c.part(p, leadCh, leadIns,
           {{0, note(A, 5), vol(48)},
            {8, 0, 0, Effect::vibrato, 0x34},
            {16, 0, 0, Effect::vibrato, 0x36},
            {24, 0, 0, Effect::vibratoVolumeSlide, 0x01},
            {32, off}});
    for (int row = 9; row < 16; ++row)
        c.effect(p, row, leadCh, Effect::vibrato, 0x00);
    for (int row = 17; row < 24; ++row)
        c.effect(p, row, leadCh, Effect::vibrato, 0x00);
    for (int row = 25; row < 32; ++row)
        c.effect(p, row, leadCh, Effect::vibratoVolumeSlide, 0x00);
    // An echo of the pluck, quieter each time, swinging from side to side.
    for (int i = 0; i < 6; ++i) {
        const int row = 4 + i * 8;
        c.put(p, row, arpCh, note(A, 4), pluckIns, vol(40 - i * 6));
        c.effect(p, row, arpCh, Effect::setPanning, i % 2 == 0 ? 0x30 : 0xD0);
        for (int r = row + 1; r < row + 4; ++r)
            c.effect(p, r, arpCh, Effect::arpeggio, 0x37);
    }
    c.put(p, 3, hatCh, note(C, 4), openHatIns, vol(24));
    // The pads fade, then are let go.
    for (int ch = pad1Ch; ch <= pad3Ch; ++ch) {
        for (int row = 32; row < 48; ++row)
            c.effect(p, row, ch, Effect::extended, nibbleCommand(Extended::fineVolumeSlideDown, 2));
        c.put(p, 48, ch, off, 0);
    }
    // Ritardando.
    c.effect(p, 32, fxCh, Effect::setSpeedOrTempo, 7);
    c.effect(p, 48, fxCh, Effect::setSpeedOrTempo, 8);
    c.effect(p, 56, fxCh, Effect::setSpeedOrTempo, 10);
    c.put(p, 63, kickCh, note(C, 4), kickIns, vol(40));
}

} // namespace

xm::Module demoSong() {
    xm::Module m;
    m.name = "tundra";
    m.trackerName = "make-song";
    m.channels = channelCount;
    m.speed = 6;
    m.bpm = 125;
    m.flags = 1;
    m.orders = {0, 1, 2, 3, 4, 4, 5, 6};
    m.restart = 0;
    makeInstruments(m);
    Composer c(m);
    intro(c, 0);
    groove(c, 1);
    themeA(c, 2);
    build(c, 3);
    climax(c, 4);
    peak(c, 5);
    outro(c, 6);
    return m;
}
