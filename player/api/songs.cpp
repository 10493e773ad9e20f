// The C interface for songs: the file hooks, what a song holds, and how
// long it plays. Loading is the loader's one entry (player/loader/load.cpp).
// None of it touches a playback context.
#include <cstdio>

#include "player/duration.h"
#include "player/loader/song.h"
#include "player/loader/stream.h"

namespace tundra {

namespace {

// Reads a song's details directly from its structures, without changing it, and installs the hooks
// through which song files are read. Sample queries share one range-checked lookup, and a pattern
// cell is reached through the order lookup, so the index checks stand in one place. The sample and
// cell queries clear the caller's result before looking anything up, so a failed one leaves zeros.
void copyText(char* to, size_t size, const char* from) {
    if (to != nullptr && size > 0) std::snprintf(to, size, "%s", from);
}

// Null for a null song or either index out of range, so callers test one pointer in place of
// repeating the checks.
const Sample* sampleOf(const Song* song, int32_t instrument, int32_t sample) {
    if (song == nullptr || instrument < 0 || instrument >= song->instrumentCount) return nullptr;
    const Instrument& ins = song->instruments[instrument];
    if (sample < 0 || sample >= ins.sampleCount) return nullptr;
    return ins.samples[sample];
}

} // namespace

} // namespace tundra

using namespace tundra;

const char* tundraVersion(void) {
    return TUNDRA_VERSION;
}

void fileSetHooks(StreamOpenHook open, StreamCloseHook close, StreamReadHook read, StreamSeekHook seek,
                  StreamTellHook tell) {
    // All five or none: a set with one hook missing clears those installed before, so five nulls
    // remove them.
    if (open && close && read && seek && tell)
        streamHooks = {open, close, read, seek, tell};
    else
        streamHooks = {};
}

bool tundraGetSongInfo(const Song* song, TundraSongInfo* info) {
    // Returns before the clearing, so on failure a non-null info keeps what it held.
    if (song == nullptr || info == nullptr) return false;
    *info = TundraSongInfo{};
    copyText(info->title, sizeof info->title, song->name);
    copyText(info->tracker, sizeof info->tracker, song->trackerName);
    info->channels = song->channelCount;
    info->orders = song->songLength;
    info->restart = song->restartPosition;
    info->patterns = song->patternCount;
    info->instruments = song->instrumentCount;
    // Adds up the samples of every instrument, from the 0 set by the clearing.
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        info->samples += song->instruments[i].sampleCount;
    info->linear = usesLinearTable(song);
    info->initialSpeed = song->defaultSpeed;
    info->initialBpm = song->defaultBpm;
    info->format = song->format;
    copyText(info->formatName, sizeof info->formatName, song->formatName);
    info->missingBytes = song->missingBytes;
    return true;
}

const char* tundraGetInstrumentName(const Song* song, int32_t instrument) {
    if (song == nullptr || instrument < 0 || instrument >= song->instrumentCount) return nullptr;
    return song->instruments[instrument].name;
}

const char* tundraGetSampleName(const Song* song, int32_t instrument, int32_t sample) {
    const Sample* s = sampleOf(song, instrument, sample);
    // Null means there is no such sample; the text otherwise is the song's own and not the
    // caller's to free.
    return s != nullptr ? s->name : nullptr;
}

bool tundraGetSampleInfo(const Song* song, int32_t instrument, int32_t sample, TundraSampleInfo* info) {
    if (info == nullptr) return false;
    *info = TundraSampleInfo{};
    const Sample* s = sampleOf(song, instrument, sample);
    if (s == nullptr) return false;
    const bool loops = s->loopMode == loopForward || s->loopMode == loopPingPong;
    info->frames = static_cast<int32_t>(s->length);
    // A sample that plays once reports 0 for both loop fields even if it holds loop points.
    info->loopStart = loops ? static_cast<int32_t>(s->loopStart) : 0;
    info->loopLength = loops ? static_cast<int32_t>(s->loopLength) : 0;
    // 0 for no loop, 1 for forward, 2 for ping-pong.
    info->loopKind = !loops ? 0 : s->loopMode == loopForward ? 1 : 2;
    info->bits = s->storedBits;
    info->volume = s->volume;
    info->finetune = s->finetune;
    info->panning = s->panning;
    info->relativeNote = s->relativeNote;
    return true;
}

bool tundraGetOrderPattern(const Song* song, int32_t order, int32_t* pattern, int32_t* rows) {
    // Both results are optional, and those given are zeroed before the checks, so a failed call
    // leaves no old numbers in them.
    if (pattern != nullptr) *pattern = 0;
    if (rows != nullptr) *rows = 0;
    if (song == nullptr || order < 0 || order >= song->songLength) return false;
    if (pattern != nullptr) *pattern = song->orders[order];
    // The row count belongs to the pattern this order names; an order below songLength must
    // therefore name a pattern the song has.
    if (rows != nullptr) *rows = song->patterns[song->orders[order]].rowCount;
    return true;
}

bool tundraGetPatternCell(const Song* song, int32_t order, int32_t row, int32_t channel,
                          TundraPatternCell* cell) {
    if (cell == nullptr) return false;
    *cell = TundraPatternCell{};
    int32_t rows = 0;
    // The order lookup comes first because it also rejects a null song; only after it has passed
    // is the song's channel count read.
    if (!tundraGetOrderPattern(song, order, nullptr, &rows) || row < 0 || row >= rows || channel < 0 ||
        channel >= song->channelCount)
        return false;
    const Pattern& pattern = song->patterns[song->orders[order]];
    // Cells lie row after row, one for each channel: with 8 channels, row 3 and channel 2 is cell
    // 3 * 8 + 2 = 26.
    const PatternCell& stored = pattern.cells[static_cast<size_t>(row) * song->channelCount + channel];
    // The loader keeps a key off as 255; the format writes 97.
    cell->note = stored.note == 255 ? 97 : stored.note;
    cell->instrument = stored.instrument;
    cell->volume = stored.volume;
    // A number the format does not have plays as no effect, and reads so.
    if (stored.effect <= 35) {
        // Effect and parameter are copied together or not at all: effect 35 is passed on, while 36
        // leaves both at the 0 of the clearing.
        cell->effect = stored.effect;
        cell->parameter = stored.param;
    }
    return true;
}

bool tundraGetDuration(const Song* song, int32_t rate, int32_t passes, TundraDuration* duration) {
    if (song == nullptr || duration == nullptr || rate < TUNDRA_MIN_RATE || rate > TUNDRA_MAX_RATE ||
        passes < 1)
        return false;
    // unitFactor stands for a tempo factor of 1, so this is the length at the song's own tempo,
    // whatever factor a context has set.
    return measureDuration(song, rate, unitFactor, passes, *duration);
}
