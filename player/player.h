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
 * file). `seek` takes origin 0 (from the start) or 1 (from the current
 * position) and returns 0 on success. `tell` returns the position in bytes
 * from the start of the file. `close` returns a value the player ignores. */
typedef void* (*StreamOpenHook)(const char* name);
typedef int32_t (*StreamCloseHook)(void* handle);
typedef int32_t (*StreamReadHook)(void* buffer, int32_t count, void* handle);
typedef int32_t (*StreamSeekHook)(void* handle, int32_t offset, int32_t origin);
typedef int32_t (*StreamTellHook)(void* handle);

/* Optional sample source for songLoad: fills `buffer` (zero-filled, room for
 * twice the sample's frame count plus 16 bytes) with `byteCount` bytes of
 * plain signed PCM of `bits` (8 or 16, little-endian), not delta-coded, for
 * sample `sample` (0-based) of instrument `instrument` (0-based). Called on
 * the thread that calls songLoad. */
typedef void (*SampleLoadCallback)(void* buffer, int32_t byteCount, int32_t bits,
                                   int32_t instrument, int32_t sample);

/* Installs the hooks songLoad reads through. If any one is null, all five are
 * cleared (and songPlay then fails). */
void fileSetHooks(StreamOpenHook open, StreamCloseHook close, StreamReadHook read,
                  StreamSeekHook seek, StreamTellHook tell);

/* Loads an XM file through the hooks. Returns the new song, or null when no
 * hooks are installed or the file cannot be opened or read as XM (then
 * songLoadError tells why). Caller's thread; never while a song is freed. */
Song* songLoad(const char* name, SampleLoadCallback sampleLoad);

/* Why the last songLoad failed, as a short English text
 * ("channel count 40 is above 32"); "" after a successful load. */
const char* songLoadError(void);

/* Starts the song from its beginning on the default sound device, stopping
 * whatever played before. Renders two seconds of sound before it returns.
 * False for a null song, when a hook is missing, or when the device,
 * memory or the streaming thread cannot be had (everything released). */
bool songPlay(Song* song);

/* Stops playback (whichever song plays) and closes the device. False only
 * for a null song. */
bool songStop(Song* song);

/* Order position (0..255) and row (0..255) of the sound being heard; 0 for a
 * null song or while nothing plays. Cheap; call on every display frame. */
int32_t songGetOrder(Song* song);
int32_t songGetRow(Song* song);

/* Stops playback and releases the song. False for null. */
bool songFree(Song* song);

/* Offline rendering: the same output as the sound device would be given,
 * into the caller's memory instead. */

enum { SONG_BLOCK_FRAMES = 884 }; /* frames in one rendered block */

typedef struct PositionLogEntry {
    uint8_t order; /* order position the block was mixed from (low 8 bits) */
    uint8_t row;   /* row the block was mixed from (low 8 bits) */
} PositionLogEntry;

/* Starts the song from its beginning exactly as songPlay does, but without a
 * device or thread; stops live playback first. False for a null song or a
 * missing hook. songPlay, songStop and songFree end an offline render. */
bool songRenderStart(Song* song);

/* Renders the next `blocks` blocks: blocks x SONG_BLOCK_FRAMES stereo
 * frames of 16-bit PCM (left, right) into `pcm`, and one position per block
 * into `positions` (which may be null). Returns the number of blocks rendered:
 * `blocks`, or 0 when no offline render is running or blocks <= 0. */
int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks);

#ifdef __cplusplus
}
#endif

#endif
