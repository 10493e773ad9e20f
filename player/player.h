/* tundra: a small XM (Extended Module) player library with a plain C
 * interface. It is written in C++20: a C program links the C++ runtime
 * with the static library (pkg-config --static --libs tundra names it).
 *
 * Two ways in:
 *
 * 1. Playback contexts (everything named tundra...): load a song from
 *    memory or from a path, create a TundraPlayer, and either render the
 *    song into your own buffers (tundraStart, tundraRender) or play it on
 *    the sound device (tundraPlay). A loaded song is read-only while it
 *    plays, so one song can play in several contexts at once, and each
 *    context can run on a thread of its own.
 *
 *        char why[128];
 *        Song* song = tundraLoadFile("song.xm", why, sizeof why);
 *        TundraPlayer* player = tundraCreate(44100);
 *        tundraStart(player, song);
 *        int16_t pcm[2 * 1024];
 *        tundraRender(player, pcm, 1024);   // 1024 stereo frames
 *        tundraDestroy(player);
 *        tundraFreeSong(song);
 *
 * 2. The seven functions of the original interface (fileSetHooks, songLoad,
 *    songPlay, songStop, songGetOrder, songGetRow, songFree) and the offline
 *    pair (songRenderStart, songRenderBlocks). They act on one built-in
 *    default context, read songs through process-wide file hooks, and are
 *    called from one host thread.
 *
 * Threads: a TundraPlayer is used by one thread at a time (any thread; not
 * two at once). Different contexts may be used on different threads at the
 * same time. tundraLoadMemory, tundraLoadFile, the song queries and
 * tundraGetDuration may be called on any thread. Free a song only when no
 * context plays it any more. fileSetHooks, songLoad, songLoadError and the
 * default context's functions belong to one host thread.
 *
 * Nothing throws and nothing is printed: failure is reported by results
 * (null, false or 0).
 */
#ifndef TUNDRA_PLAYER_H
#define TUNDRA_PLAYER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(TUNDRA_SHARED_BUILD)
#if defined(_WIN32)
#define TUNDRA_API __declspec(dllexport)
#else
#define TUNDRA_API __attribute__((visibility("default")))
#endif
#elif defined(TUNDRA_SHARED) && defined(_WIN32)
#define TUNDRA_API __declspec(dllimport)
#else
#define TUNDRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TUNDRA_VERSION_MAJOR 1
#define TUNDRA_VERSION_MINOR 2
#define TUNDRA_VERSION_PATCH 0
#define TUNDRA_VERSION "1.2.0"

/* The library's version, "MAJOR.MINOR.PATCH"; equals TUNDRA_VERSION of the
 * header it was built with. Any thread. */
TUNDRA_API const char* tundraVersion(void);

typedef struct Song Song;

/* ==== Playback contexts ==================================================== */

typedef struct TundraPlayer TundraPlayer;

#define TUNDRA_DEFAULT_RATE 44100 /* output frames per second of the original player */
#define TUNDRA_MIN_RATE 8000
#define TUNDRA_MAX_RATE 192000

/* A new context that renders at `rate` frames per second (TUNDRA_MIN_RATE
 * to TUNDRA_MAX_RATE; everything the player derives from the rate, such as
 * the frames of a tick and the ramp length, follows it). Null for a rate out
 * of range or when memory runs out. Any thread. */
TUNDRA_API TundraPlayer* tundraCreate(int32_t rate);

/* Stops the context's playback and releases it. Nothing for null. The
 * context's thread. */
TUNDRA_API void tundraDestroy(TundraPlayer* player);

/* Loads a song from `size` bytes at `data` (the bytes are copied; the
 * buffer may go once it returns): an XM or a MOD file, told by its content.
 * A file that ends early plays what it holds (see tundraGetSongWarning).
 * Null when the bytes are not a playable song, with the reason ("channel
 * count 40 is above 32") written to `error` (at most `errorSize` bytes,
 * terminated; `error` may be null). Any thread. */
TUNDRA_API Song* tundraLoadMemory(const void* data, size_t size, char* error, size_t errorSize);

/* As tundraLoadMemory, from a file. Only a regular file is opened (never a
 * pipe or a device, so it never blocks); "not a regular file" otherwise.
 * Uses no file hooks. Any thread. */
TUNDRA_API Song* tundraLoadFile(const char* path, char* error, size_t errorSize);

/* Releases a song and everything it owns. No context may play it any more
 * (stop or destroy them first). Nothing for null. Any thread. */
TUNDRA_API void tundraFreeSong(Song* song);

/* Starts rendering `song` from its beginning into the caller's buffers,
 * ending the context's live playback or render first. False for a null
 * context or song, or when memory runs out (the context is then stopped).
 * The context's thread. */
TUNDRA_API bool tundraStart(TundraPlayer* player, const Song* song);

/* Renders the next `frames` stereo frames as 16-bit PCM, interleaved left,
 * right, into `pcm` (2 x frames values). The frames are exactly those the
 * sound device would be given, however the calls split them. Returns
 * `frames`, or 0 (writing nothing) when no render runs (see tundraStart),
 * `pcm` is null or frames <= 0. The song goes on past its end as it would
 * on the device (see TundraPosition.endsPassed), unless tundraSetRepeat
 * ends it: then fewer frames than asked where it ends, and 0 after. The
 * context's thread. */
TUNDRA_API int32_t tundraRender(TundraPlayer* player, int16_t* pcm, int32_t frames);

/* As tundraRender, as floats: the mix before it is rounded and clipped to
 * 16 bits, divided by 32768 (full scale is 1.0; loud songs may exceed it). */
TUNDRA_API int32_t tundraRenderFloat(TundraPlayer* player, float* out, int32_t frames);

/* Plays `song` from its beginning on the default sound device: the first
 * two seconds are mixed before it returns, then a thread of the context
 * keeps the device fed. Ends the context's earlier playback or render
 * first. When no device opens (none there, or it will not play), the song
 * plays all the same, in silence: the heard position moves on with a clock
 * in real time, and the device is tried again twice a second, its sound
 * starting from the block being heard once one opens, as after a device is
 * lost (tundraPlaysSilently tells). False (nothing plays) for a null
 * context or song, or when no memory or thread can be had. The context's
 * thread. */
TUNDRA_API bool tundraPlay(TundraPlayer* player, const Song* song);

/* Whether live playback goes on without a sound device just now: none
 * opened at the start, or the one playing was lost; the heard position
 * then moves on with a clock, in silence, until a device opens again.
 * False when the sound is heard, when the context does not play live, or
 * for null. Cheap and lock-free. Any thread. */
TUNDRA_API bool tundraPlaysSilently(const TundraPlayer* player);

/* Holds (true) or resumes (false) live playback; the position stands still
 * while held. False when the context does not play live. */
TUNDRA_API bool tundraPause(TundraPlayer* player, bool paused);

/* Stops live playback or a render and lets the device go; returns once the
 * context's thread has ended. True also when nothing played; false for
 * null. The context's thread. */
TUNDRA_API bool tundraStop(TundraPlayer* player);

/* Goes on from row 0 of order position `order` (0 to the song's length -
 * 1), with the channels as they are. A render goes on with the next frame;
 * live playback drops the sound mixed ahead and is heard at the new
 * position at once. The first seek of a playback runs the duration scan
 * once (see tundraGetDuration), to know the song time of each order
 * position. False, changing nothing, for an order out of range, when nothing
 * plays or when memory runs out. The context's thread. */
TUNDRA_API bool tundraSeekOrder(TundraPlayer* player, int32_t order);

typedef struct TundraPosition {
    int32_t order;      /* order position, 0 .. song length - 1 */
    int32_t pattern;    /* the pattern played there */
    int32_t row;        /* row within the pattern */
    int32_t tick;       /* tick within the row, 0 = its first */
    int64_t frames;     /* song time in frames at the context's rate: frames
                           played since the start; a seek moves it to where
                           the order position first starts */
    int32_t endsPassed; /* times the song has passed its end (see
                           tundraGetDuration) since it started */
} TundraPosition;

/* Where the context is. Live: the block of sound being heard (to within a
 * block of 20 ms; cheap and lock-free, fine on every display frame).
 * Rendering: the block that holds the last frame rendered. Before anything
 * is rendered: order 0, row 0. False (all zero) when nothing plays or for
 * null pointers. The context's thread. */
TUNDRA_API bool tundraGetPosition(const TundraPlayer* player, TundraPosition* position);

/* Watches for row `row` (0..255) of order position `order` (0..255), from
 * the next tundraStart or tundraPlay on (-1 for `order`: watch for none, the
 * default): every block of sound in which that row begins is marked as it is
 * mixed, so that tundraWatchedRowHeard can tell when it is heard although
 * the row may be shorter than a block (and so never be the position
 * reported) or the host may not look in time. Kept across starts. False
 * for null or a value out of range. The context's thread. */
TUNDRA_API bool tundraWatchRow(TundraPlayer* player, int32_t order, int32_t row);

/* Whether the watched row has been heard since playback or the render
 * started: live, the device has reached a block in which it began;
 * rendering, a frame of such a block has been handed out. Stays true until
 * the next start. False for null, when nothing plays or the row has not
 * been heard. Cheap and lock-free: call on every display frame. Any
 * thread. */
TUNDRA_API bool tundraWatchedRowHeard(const TundraPlayer* player);

typedef struct TundraSongInfo {
    char title[21];       /* the module's name, without trailing spaces */
    char tracker[21];     /* the tracker that saved it */
    int32_t channels;     /* 1..32 */
    int32_t orders;       /* song length: order positions in use, 1..256 */
    int32_t restart;      /* order position the song continues at after the last */
    int32_t patterns;     /* pattern records, stored and played */
    int32_t instruments;  /* 0..255 */
    int32_t samples;      /* over all instruments */
    bool linear;          /* linear frequency table (false: Amiga periods) */
    int32_t initialSpeed; /* ticks per row at the start */
    int32_t initialBpm;   /* beats per minute at the start */
    int32_t format;       /* TUNDRA_FORMAT_XM or TUNDRA_FORMAT_MOD, from the file's content */
    char formatName[32];  /* the layout read: "XM 1.04", "MOD M.K.", "MOD 8CHN", "MOD, 15 samples" */
    int64_t missingBytes; /* bytes the file lacked at its end; 0 when it was whole */
} TundraSongInfo;

enum { TUNDRA_FORMAT_XM = 1, TUNDRA_FORMAT_MOD = 2 }; /* TundraSongInfo.format */

/* ---- Listening controls ----
 * Settings (repeat, mutes, separation) belong to the context and hold across
 * tundraStart and tundraPlay; a new context plays the song as written, on
 * for ever. During live playback a change is heard with the next block
 * mixed, within the two seconds mixed ahead. */

/* Goes on from frame `frame` of the song as a render from its start gives
 * it (song time in frames at the context's rate): afterwards a render
 * yields exactly the frames, and reports exactly the positions, that such a
 * render does from there on, bit for bit. Live playback drops the sound
 * mixed ahead and is heard from the start of the 20 ms block that holds the
 * frame. The song is run from its start to there without being mixed (well
 * over 100 times faster than it plays). False, changing nothing, for null,
 * a negative frame or when nothing plays; false, with playback stopped,
 * when live playback cannot start again. The context's thread. */
TUNDRA_API bool tundraSeekFrame(TundraPlayer* player, int64_t frame);

/* Where the song ends: -1 plays on for ever (the default); 0 plays it once,
 * so that tundraRender and tundraRenderFloat return fewer frames than asked
 * exactly where tundraGetDuration says the song ends, and 0 after that;
 * N > 0 plays on until the end has been passed N more times. Live playback
 * falls silent there. Counts the ends passed since the start (a seek by
 * order keeps them, a seek to a frame recounts them), and takes effect at
 * the next end; a seek after the song has ended plays on to the next end.
 * False for null or count < -1. The context's thread. */
TUNDRA_API bool tundraSetRepeat(TundraPlayer* player, int32_t count);

/* Mutes (true) or unmutes channel `channel` (0-based, below 32). A muted
 * channel goes on in the replayer, so unmuting brings it back in step, and
 * is mixed at gain 0, reached by the same short ramp as any change of gain
 * (no click). False for null or a channel out of range. The context's
 * thread. tundraGetChannelMute: whether it is muted; false for null or a
 * channel out of range. Any thread. */
TUNDRA_API bool tundraSetChannelMute(TundraPlayer* player, int32_t channel, bool muted);
TUNDRA_API bool tundraGetChannelMute(const TundraPlayer* player, int32_t channel);

/* Writes, for each of the song's channels up to `count`, its level in the
 * block being heard (live) or the block the last frame rendered came from:
 * the peak sample value its voices played times their gain, 0 to 1, where 1
 * is a full-scale sample at full volume; 0 for a channel that played
 * nothing or is muted. The first call (with any arguments, also before
 * anything plays) switches the context's meters on for good; they cost the
 * mixer some time, so a context nobody asks pays nothing, and blocks mixed
 * before read 0: call it once before tundraStart or tundraPlay to have
 * levels from the first block. Returns the number of levels written; 0 for
 * null pointers, count <= 0 or when nothing plays. Cheap and lock-free:
 * call on every display frame. The context's thread. */
TUNDRA_API int32_t tundraGetChannelLevels(const TundraPlayer* player, float* levels, int32_t count);

/* The width of the stereo image in percent: 100 is the song's own panning
 * (the default, and the output is then unchanged to the bit), 0 is mono
 * (left equals right), values between bring each voice's left and right
 * gains towards their mean. Reached by the gain ramps. False for null or a
 * percent outside 0..100. The context's thread. */
TUNDRA_API bool tundraSetStereoSeparation(TundraPlayer* player, int32_t percent);

/* How fast the song goes, keeping its pitch: 2.0 plays it in half the
 * time, 0.5 in twice the time; 1.0 (the default) leaves the output
 * unchanged to the bit. `factor` is 0.25 to 4, held to a multiple of
 * 1/65536; a tick then lasts its frames times 65536 / (factor x 65536),
 * rounded down with the remainder carried to the next tick, so that a run
 * of ticks lasts its exact length rounded down. Takes effect from the first
 * tick that begins in the next block mixed. The position's frames, the
 * seeks and tundraGetPlayerDuration follow it. False, changing nothing,
 * for null or a factor outside 0.25..4 (NaN too). The context's thread. */
TUNDRA_API bool tundraSetTempoFactor(TundraPlayer* player, double factor);

/* The pitch, keeping the tempo: each voice's step (sample frames per output
 * frame) is multiplied by `factor`, 0.25 to 4, held to a multiple of
 * 1/65536, and rounded down (2.0 sounds an octave higher); 1.0, the
 * default, leaves the output unchanged to the bit. Steps stay below 256
 * frames. Takes effect from each channel's next tick in the next block
 * mixed. False, changing nothing, for null or a factor outside 0.25..4.
 * The context's thread. */
TUNDRA_API bool tundraSetPitchFactor(TundraPlayer* player, double factor);

/* The factors as held (a multiple of 1/65536 nearest the one set); 0 for
 * null. Any thread. */
TUNDRA_API double tundraGetTempoFactor(const TundraPlayer* player);
TUNDRA_API double tundraGetPitchFactor(const TundraPlayer* player);

/* How the mixer reads a sample between its frames, for the context's
 * voices: TUNDRA_INTERPOLATION_LINEAR (the default: two frames, the output
 * exactly as it always was), _NEAREST (the frame nearest the position,
 * held: the crisp sound of the early hardware), _CUBIC (a spline through
 * four frames) or _SINC (a windowed sinc of 8 frames, more when a voice is
 * pitched up, its cut-off following the pitch so that high notes do not
 * alias; a few times linear's work). Every mode gives the same bytes
 * on every platform. Takes effect from the next block mixed. False for null
 * or an unknown mode. The context's thread. tundraGetInterpolation: the
 * mode set; -1 for null. Any thread. */
#define TUNDRA_INTERPOLATION_LINEAR 0
#define TUNDRA_INTERPOLATION_NEAREST 1
#define TUNDRA_INTERPOLATION_CUBIC 2
#define TUNDRA_INTERPOLATION_SINC 3
TUNDRA_API bool tundraSetInterpolation(TundraPlayer* player, int32_t mode);
TUNDRA_API int32_t tundraGetInterpolation(const TundraPlayer* player);

/* The name of an interpolation mode, "linear", "nearest", "cubic" or
 * "sinc", as the tools take it; null for any other value. Any thread. */
TUNDRA_API const char* tundraInterpolationName(int32_t mode);

/* The speed (ticks per row) and tempo (beats per minute) of the block being
 * heard (live) or handed out; the song's initial values before the first
 * frame. Either pointer may be null. False when nothing plays or for a null
 * context. The context's thread. */
TUNDRA_API bool tundraGetTempo(const TundraPlayer* player, int32_t* speed, int32_t* bpm);

/* What the song holds. False for null pointers. Any thread. */
TUNDRA_API bool tundraGetSongInfo(const Song* song, TundraSongInfo* info);

/* What the file the song was read from lacked, as one line ("the file ends
 * 1,234 bytes early: instrument 12 and after are empty"): what is missing
 * plays as nothing. "" when the file was whole; null for null. Valid as long
 * as the song. Any thread. */
TUNDRA_API const char* tundraGetSongWarning(const Song* song);

/* Name of instrument `instrument` (0-based), or of sample `sample` (0-based)
 * of that instrument; "" when it has none, null when there is no such
 * instrument or sample. Valid as long as the song. Any thread. */
TUNDRA_API const char* tundraGetInstrumentName(const Song* song, int32_t instrument);
TUNDRA_API const char* tundraGetSampleName(const Song* song, int32_t instrument, int32_t sample);

typedef struct TundraSampleInfo {
    int32_t frames;       /* length in sample frames */
    int32_t loopStart;    /* frames; 0 without a loop */
    int32_t loopLength;   /* frames; 0 without a loop */
    int32_t loopKind;     /* 0 none, 1 forward, 2 ping-pong */
    int32_t bits;         /* 8 or 16, as the file stores it */
    int32_t volume;       /* default volume, 0..64 (a file may store up to 255) */
    int32_t finetune;     /* -128..127, 1/128 of a semitone */
    int32_t panning;      /* default panning, 0..255 */
    int32_t relativeNote; /* semitones added to the pattern's note */
} TundraSampleInfo;

/* The pattern played at order position `order` (0 to the song's length - 1)
 * and its rows. False, with both zeroed, for a null song or an order out of
 * range; either pointer may be null. Any thread. */
TUNDRA_API bool tundraGetOrderPattern(const Song* song, int32_t order, int32_t* pattern, int32_t* rows);

typedef struct TundraPatternCell {
    uint8_t note;       /* 0 none, 1..96 = C-0..B-7, 97 key off */
    uint8_t instrument; /* 0 none, else the instrument number as written */
    uint8_t volume;     /* the volume-column byte as written, 0 none */
    uint8_t effect;     /* 0..35, numbered as the XM format numbers effects */
    uint8_t parameter;
} TundraPatternCell;
/* The cell of channel `channel` at row `row` of the pattern played at order
 * position `order`. False, with *cell zeroed, for a null pointer or any
 * index out of range. Any thread. */
TUNDRA_API bool tundraGetPatternCell(const Song* song, int32_t order, int32_t row, int32_t channel,
                                     TundraPatternCell* cell);

/* What sample `sample` (0-based) of instrument `instrument` (0-based) holds.
 * False, with `info` all zero, for null pointers or when there is no such
 * instrument or sample. Any thread. */
TUNDRA_API bool tundraGetSampleInfo(const Song* song, int32_t instrument, int32_t sample,
                                    TundraSampleInfo* info);

typedef struct TundraDuration {
    int64_t frames;    /* frames at the given rate from the start until the
                          song ends (for the last of `passes`) */
    double seconds;    /* the same in seconds */
    int32_t lastOrder; /* the last row played before the end */
    int32_t lastRow;
    int32_t nextOrder; /* the row playback would go on at: one already played */
    int32_t nextRow;
    bool found; /* false when no end was found within 24 hours of song
                   time; `frames` then covers the 24 hours */
} TundraDuration;

/* How long the song plays at `rate` until it has passed its end `passes`
 * times (1: the song once). The song ends when playback would reach a row
 * it has already played in the same pattern-loop state: a jump back, the
 * wrap to the restart position. Runs the replayer without mixing (a few
 * milliseconds for most songs). False for null pointers, a rate out of
 * range or passes < 1. Any thread. */
TUNDRA_API bool tundraGetDuration(const Song* song, int32_t rate, int32_t passes, TundraDuration* duration);

/* As tundraGetDuration, at the context's rate and tempo factor: the length
 * this context plays `song` for, as tundraSetRepeat ends it and as the
 * seeks count song time (the same as tundraGetDuration at factor 1.0). The
 * song need not be the one playing. False for null pointers or passes < 1.
 * The context's thread. */
TUNDRA_API bool tundraGetPlayerDuration(const TundraPlayer* player, const Song* song, int32_t passes,
                                        TundraDuration* duration);

/* ==== The original interface, on the default context ===================== */

/* The host's file hooks. `open` returns an opaque handle or null. `read`
 * returns the number of bytes it read (fewer than asked at the end of the
 * file, which the loader takes as the file's end). `seek` takes origin 0 (from the
 * start) or 1 (from the current position) and returns 0 on success; a
 * position past the end is allowed (the next read then comes up short).
 * `tell` returns the position in bytes from the start of the file. `close`
 * returns a value the player ignores. */
typedef void* (*StreamOpenHook)(const char* name);
typedef int32_t (*StreamCloseHook)(void* handle);
typedef int32_t (*StreamReadHook)(void* buffer, int32_t count, void* handle);
typedef int32_t (*StreamSeekHook)(void* handle, int32_t offset, int32_t origin);
typedef int32_t (*StreamTellHook)(void* handle);

/* Optional sample source for songLoad: fills `buffer` (zero-filled, room for
 * twice the sample's frame count plus 16 bytes) with `byteCount` bytes of
 * plain signed PCM of `bits` (8 or 16, little-endian), not delta-coded, for
 * sample `sample` (0-based) of instrument `instrument` (0-based). Called on
 * the thread that calls songLoad, once for each sample with data, in file
 * order; the file must still hold that sample's own data, which is skipped. */
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument,
                                   int32_t sample);

/* Installs the hooks songLoad reads through. If any one is null, all five are
 * cleared (and songPlay then fails). */
TUNDRA_API void fileSetHooks(StreamOpenHook open, StreamCloseHook close, StreamReadHook read,
                             StreamSeekHook seek, StreamTellHook tell);

/* Loads an XM or MOD file (told by its content) through the hooks. Returns
 * the new song, or null when no hooks are installed, the file cannot be
 * opened, or is not a playable song (1..32 channels, song length >= 1, at
 * most 256 patterns of at most 256 rows, instruments of at most 16 samples,
 * BPM >= 1); nothing is left allocated then and songLoadError tells why. A
 * file that ends early plays what it holds (see tundraGetSongWarning). Host
 * thread. */
TUNDRA_API Song* songLoad(const char* name, SampleLoadCallback sampleLoad);

/* Why the last songLoad failed, as a short English text
 * ("channel count 40 is above 32"); "" after a successful load. */
TUNDRA_API const char* songLoadError(void);

/* Starts the song from its beginning on the default sound device, stopping
 * whatever played (or rendered offline) before. Renders the first two
 * seconds of sound before it returns, then a streaming thread keeps them
 * coming. Without a device it plays in silence on a clock, and the device
 * is tried again (as tundraPlay; songPlaysSilently tells). False for a null
 * song, when a hook is missing, or when memory or the streaming thread
 * cannot be had (everything released, nothing plays). Host thread. */
TUNDRA_API bool songPlay(Song* song);

/* Stops playback or an offline render (whichever song it is) and closes the
 * device; returns once the streaming thread has ended. True also when
 * nothing played; false only for a null song. Host thread. */
TUNDRA_API bool songStop(Song* song);

/* Order position (0..255) and row (0..255) of the sound being heard, from
 * the block the device is playing; 0 for a null song or while nothing plays
 * (offline rendering included). Any non-null song answers for the one
 * playing. Cheap and lock-free: call on every display frame. */
TUNDRA_API int32_t songGetOrder(Song* song);
TUNDRA_API int32_t songGetRow(Song* song);

/* tundraWatchRow, tundraWatchedRowHeard and tundraPlaysSilently on the
 * default context: any non-null song answers for the one playing; false
 * for null. A host that ends at a row watches for it before songPlay and
 * asks songWatchedRowHeard on every frame: a row shorter than a block, or a
 * frame drawn late, cannot make it miss the row. Host thread. */
TUNDRA_API bool songWatchRow(Song* song, int32_t order, int32_t row);
TUNDRA_API bool songWatchedRowHeard(Song* song);
TUNDRA_API bool songPlaysSilently(Song* song);

/* Stops playback (whichever song plays) and releases the song with
 * everything it owns. False for null. Host thread. */
TUNDRA_API bool songFree(Song* song);

/* Offline rendering on the default context: the same output, bit for bit,
 * as the sound device would be given, into the caller's memory instead, as
 * fast as it can be mixed. Live playback and an offline render end each
 * other. */

enum { SONG_BLOCK_FRAMES = 884 }; /* frames in one block: 20 ms at 44100 Hz, rounded up to 4 */

typedef struct PositionLogEntry {
    uint8_t order; /* order position the block was mixed from (low 8 bits) */
    uint8_t row;   /* row the block was mixed from (low 8 bits): that of the
                      last tick that began in or before the block */
} PositionLogEntry;

/* Starts the song from its beginning exactly as songPlay does (same resets),
 * but without a device or thread; stops live playback first. False for a
 * null song (nothing changes); false, after stopping playback, for a missing
 * hook or when memory runs out. songPlay, songStop and songFree end an
 * offline render. Host thread. */
TUNDRA_API bool songRenderStart(Song* song);

/* Renders the next `blocks` blocks: blocks x SONG_BLOCK_FRAMES stereo
 * frames of 16-bit PCM (left, right) into `pcm`, and one position per block
 * into `positions` (which may be null). Returns `blocks`, or 0 (writing
 * nothing) when no offline render runs, `pcm` is null or blocks <= 0. */
TUNDRA_API int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks);

#ifdef __cplusplus
}
#endif

#endif
