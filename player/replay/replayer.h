// The replayer's record: what one playback changes in the song as it is
// played. The sequencer clock, row processing and per-tick effects take it
// and nothing else; they reach the mixer only through the channels' voices,
// which the voice update (pitch.h) writes at the end of every tick.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/mixer/mixer.h"
#include "player/replay/channel.h"
#include "player/replay/song_end.h"

namespace tundra {

// Where the song is: the clock of the sequencer, the song-wide values that
// effects change, and the song time the render path has mixed.
struct PlayState {
    int32_t tickSamplesLeft;   // output frames before the sequencer is due again; 0 = due now
    int32_t samplesPerTick;    // output frames per tick at the replayer's rate (setTempo), >= 1,
                               // as the song is written (tickFrames applies the tempo factor)
    int32_t tickFrameCarry;    // 0..tempoFactor - 1: what the ticks so far were cut short by,
                               // in 1/tempoFactor of a frame (tickFrames)
    int32_t globalVolume;      // 0..64
    uint8_t globalVolumeSlide; // last non-zero Hxy parameter
    int32_t tick;              // tick of the row to be processed next; 0 = a row's first
    int32_t speed;             // ticks per row, 0..31 (0: every tick starts a row)
    int32_t row;               // row whose first tick was processed last
    int32_t order;             // its order position, 0..songLength - 1
    int32_t patternDelay;      // extra ticks of the current row (EEx): 0..15 x speed
    int32_t nextRow;           // row to continue at, -1 = none pending
    int32_t nextOrder;         // order position to continue at, -1 = none pending
    int32_t playedTick;        // the tick processed last, counted within its row
    int64_t songFrames;        // song time mixed so far, in output frames (a seek moves it)
    int32_t bpm;               // beats per minute samplesPerTick was set from, 1..255
    bool ended;                // the song passed its end the last time it was to play it (see
                               // ListenerControls::endsToPlay); from then on nothing is mixed
    int64_t endedAt;           // song time of that end, in output frames
    int32_t watchedRow;        // ListenerControls::watchedRow as this playback started
    bool watchedRowBegan;      // the watched row began in the block being mixed
};

// The tempo and pitch factors are held as multiples of 1/65536, so that a
// factor and everything derived from it are exact integers on every
// platform.
inline constexpr int32_t unitFactor = 65536;
inline constexpr int32_t minFactor = unitFactor / 4;
inline constexpr int32_t maxFactor = unitFactor * 4;

struct Replayer {
    const Song* song;   // the song played; null before the first start
    int32_t outputRate; // output frames per second the tempo and the voice steps are worked out
                        // for, TUNDRA_MIN_RATE..TUNDRA_MAX_RATE
    // The mixer's voiceCount voices: channel c drives voice c or c + 32. Null
    // for the duration scan, which runs the clock and the effects but leaves
    // out the auto-vibrato and the voice update, the work only sound needs.
    Voice* voices;
    // The listener's factors, in 1/unitFactor, minFactor..maxFactor
    // (unitFactor: as written): the song's speed (a tick lasts
    // samplesPerTick x unitFactor / tempoFactor frames) and its pitch (each
    // voice's step times pitchFactor / unitFactor).
    int32_t tempoFactor = unitFactor;
    int32_t pitchFactor = unitFactor;
    PlayState state;
    Channel channels[channelCapacity]; // the first song->channelCount play
    // The finetune of each sample, by instrument - 1 and slot, -128..127:
    // taken from the song at the start and changed by the set-finetune
    // effect, so that the loaded song stays read-only.
    int8_t finetunes[maxSongInstruments][16];
    SongEnd end; // rows played, for the end-of-song rule
};

// Starts `song` afresh at `rate`, both factors at unitFactor: the play
// state and tempo, the song's channels (channel c on voices[c]; the
// channels past the song's are left as they are), the finetune table and
// the record of rows played, with no end passed.
void replayerStart(Replayer& replayer, const Song* song, int32_t rate, Voice* voices);

// Recomputes samplesPerTick from a tempo in beats per minute at the
// replayer's rate: 2.5 / bpm seconds a tick, rounded down to whole frames.
void setTempo(Replayer& replayer, int32_t bpm);

// Sets the tempo factor (minFactor..maxFactor); a change drops the part of
// a frame carried, which the old factor counted in.
void setTempoFactor(Replayer& replayer, int32_t factor);

// The output frames of the tick just begun, at least 1: samplesPerTick x
// unitFactor / tempoFactor, rounded down, the remainder carried into the
// next tick, so that any run of ticks at one factor lasts its exact length
// rounded down. At unitFactor simply samplesPerTick.
int32_t tickFrames(Replayer& replayer);

// Makes the song go on from row 0 of order position `order` at the next
// tick, with the channels as they are; the record of rows played starts
// afresh. `orderFrames` is the song time there (or negative to keep it).
void replayerSeekToOrder(Replayer& replayer, int32_t order, int64_t orderFrames);

} // namespace tundra
