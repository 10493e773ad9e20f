/*
 * Copies a loaded song into the writer's module, undoing on the way what loading changed, such as
 * widened 8-bit samples and the doubled fadeout. moduleFromSong fills in the header and orders,
 * then passes each pattern and instrument to a helper, and instruments in turn convert their
 * samples and envelopes. The song is only read; the result is built up in local values and
 * returned.
 */
#include "tools/xmwriter/from_song.h"

#include <string>

namespace xm {
namespace {

// Source cells lie row by row in one flat array, so `channels` must be the song's own count: with
// 4 channels, row 2, channel 1 is cell 9.
Pattern patternFrom(const tundra::Pattern& from, int channels) {
    Pattern p;
    p.rows = from.rowCount;
    for (int row = 0; row < from.rowCount; ++row) {
        for (int c = 0; c < channels; ++c) {
            const tundra::PatternCell& cell = from.cells[row * channels + c];
            // ORing the fields tests all five for zero at once; an empty cell leaves `p` untouched
            // there.
            if ((cell.note | cell.instrument | cell.volume | cell.effect | cell.param) == 0) continue;
            const uint8_t note = cell.note == 255 ? keyOff : cell.note;
            p.cell(row, c) = {note, cell.instrument, cell.volume, cell.effect, cell.param};
        }
    }
    return p;
}

Envelope envelopeFrom(const tundra::Envelope& from) {
    Envelope e;
    for (int k = 0; k < from.pointCount; ++k)
        e.points.emplace_back(from.points[k].position, from.points[k].value);
    e.on = from.type & tundra::envelopeOn;
    e.sustain = from.type & tundra::envelopeSustain;
    e.loop = from.type & tundra::envelopeLoop;
    // The points are copied whether or not the flags above are set.
    e.sustainPoint = from.sustain;
    e.loopStart = from.loopStart;
    e.loopEnd = from.loopEnd;
    return e;
}

Sample sampleFrom(const tundra::Sample& from) {
    Sample s;
    // Any stored width but 16 is written as 8 bits. The division below brings the byte down from
    // the high half: 16384 becomes 64, -12800 becomes -50.
    s.bits = from.storedBits == 16 ? 16 : 8;
    // Data read as 8 bits holds each byte in the high half of its frame.
    for (uint32_t k = 0; k < from.length; ++k)
        s.frames.push_back(s.bits == 16 ? from.data[k] : static_cast<int16_t>(from.data[k] / 256));
    // Any other loop mode keeps Sample's default loop fields, dropping the source's loop points.
    if (from.loopMode == tundra::loopForward || from.loopMode == tundra::loopPingPong) {
        s.loop = from.loopMode == tundra::loopForward ? Loop::forward : Loop::pingPong;
        s.loopStart = from.loopStart;
        s.loopLength = from.loopLength;
    }
    s.volume = from.volume;
    s.finetune = from.finetune;
    s.panning = static_cast<uint8_t>(from.panning);
    s.relativeNote = from.relativeNote;
    s.name = from.name;
    return s;
}

Instrument instrumentFrom(const tundra::Instrument& from) {
    Instrument ins;
    ins.name = from.name;
    for (int j = 0; j < from.sampleCount; ++j)
        ins.samples.push_back(sampleFrom(*from.samples[j]));
    for (int n = 0; n < 96; ++n)
        ins.noteMap[n] = from.noteMap[n];
    ins.volumeEnvelope = envelopeFrom(from.volumeEnvelope);
    ins.panningEnvelope = envelopeFrom(from.panningEnvelope);
    ins.vibratoType = from.vibratoType;
    ins.vibratoSweep = from.vibratoSweep;
    ins.vibratoDepth = from.vibratoDepth;
    ins.vibratoRate = from.vibratoRate;
    ins.fadeout = static_cast<uint16_t>(from.fadeout >> 1); // the loader doubles it
    return ins;
}

} // namespace

Module moduleFromSong(const Song& song) {
    Module m;
    m.name = song.name;
    m.trackerName =
        song.format == TUNDRA_FORMAT_XM ? song.trackerName : std::string("from ") + song.formatName;
    m.channels = song.channelCount;
    // Entries of the order array past songLength are left out.
    m.orders.assign(song.orders, song.orders + song.songLength);
    m.restart = song.restartPosition;
    m.flags = song.flags;
    m.speed = song.defaultSpeed;
    m.bpm = song.defaultBpm;
    for (int p = 0; p < song.patternCount; ++p)
        m.patterns.push_back(patternFrom(song.patterns[p], song.channelCount));
    for (int i = 0; i < song.instrumentCount; ++i)
        m.instruments.push_back(instrumentFrom(song.instruments[i]));
    return m;
}

} // namespace xm
