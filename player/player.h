/* Public interface of the XM player.
 *
 * Usage: install the five file hooks with fileSetHooks, load a song with
 * songLoad, start it with songPlay, ask songGetOrder / songGetRow where the
 * sound being heard is, and release it with songFree (which stops playback).
 * One song plays at a time. Every function is called from one host thread;
 * the player runs its own streaming thread while a song plays.
 *
 * Plain C: no exceptions, failure is reported by results (null or false).
 */
#ifndef PLAYER_PLAYER_H
#define PLAYER_PLAYER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Song Song;

/* The host's file hooks. `open` returns an opaque handle or null. `read`
 * returns the number of bytes it read (fewer than asked at the end of the
 * file); the loader fails on any short read. `seek` takes origin 0 (from the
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
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits,
                                   int32_t instrument, int32_t sample);

/* Installs the hooks songLoad reads through. If any one is null, all five are
 * cleared (and songPlay then fails). */
void fileSetHooks(StreamOpenHook open, StreamCloseHook close, StreamReadHook read,
                  StreamSeekHook seek, StreamTellHook tell);

/* Loads an XM file through the hooks. Returns the new song, or null when no
 * hooks are installed, the file cannot be opened, ends early, or is not a
 * playable XM song (1..32 channels, song length >= 1, at most 256 patterns
 * of at most 256 rows, 128 instruments of 16 samples, BPM >= 1); nothing is
 * left allocated then and songLoadError tells why. Caller's thread; never
 * while a song is freed. */
Song* songLoad(const char* name, SampleLoadCallback sampleLoad);

/* Why the last songLoad failed, as a short English text
 * ("channel count 40 is above 32"); "" after a successful load. */
const char* songLoadError(void);

/* Starts the song from its beginning on the default sound device, stopping
 * whatever played (or rendered offline) before. Renders the first two
 * seconds of sound before it returns, then a streaming thread keeps them
 * coming. False for a null song, when a hook is missing, or when the device,
 * memory or the streaming thread cannot be had (everything released, nothing
 * plays). Host thread. */
bool songPlay(Song* song);

/* Stops playback or an offline render (whichever song it is) and closes the
 * device; returns once the streaming thread has ended. True also when
 * nothing played; false only for a null song. Host thread. */
bool songStop(Song* song);

/* Order position (0..255) and row (0..255) of the sound being heard, from
 * the block the device is playing; 0 for a null song or while nothing plays
 * (offline rendering included). Any non-null song answers for the one
 * playing. Cheap and lock-free: call on every display frame. */
int32_t songGetOrder(Song* song);
int32_t songGetRow(Song* song);

/* Stops playback (whichever song plays) and releases the song with
 * everything it owns. False for null. Host thread. */
bool songFree(Song* song);

/* Offline rendering: the same output, bit for bit, as the sound device would
 * be given, into the caller's memory instead, as fast as it can be mixed.
 * One song plays at a time: live playback and an offline render end each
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
 * offline render.
 * Host thread. */
bool songRenderStart(Song* song);

/* Renders the next `blocks` blocks: blocks x SONG_BLOCK_FRAMES stereo
 * frames of 16-bit PCM (left, right) into `pcm`, and one position per block
 * into `positions` (which may be null). Returns `blocks`, or 0 (writing
 * nothing) when no offline render runs, `pcm` is null or blocks <= 0. */
int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks);

#ifdef __cplusplus
}
#endif

#endif
