// The thin stream layer the XM reader reads through: the host's process-wide
// file hooks, or sources of the player's own (memory, a regular file) that
// touch no hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "player/player.h"

namespace tundra {

struct StreamHooks {
    StreamOpenHook open;
    StreamCloseHook close;
    StreamReadHook read;
    StreamSeekHook seek;
    StreamTellHook tell;
};

// The installed hooks; all null until fileSetHooks installs a complete set.
extern StreamHooks streamHooks;

// True when all five hooks are installed.
bool streamHooksInstalled();

struct Stream {
    const StreamHooks* hooks; // the process-wide hooks or a source's own
    void* handle;             // from the open hook, or the source's state
};

// Opens through the process-wide hooks. Null when they are not installed or
// `open` finds no such file.
Stream* streamOpen(const char* name);
// Closes the handle (through the stream's hooks) and releases the record;
// nothing for null.
void streamClose(Stream* stream);
// The `read` hook's result: the number of bytes read; 0 for a null stream.
int32_t streamRead(void* buffer, int32_t count, Stream* stream);
// The `seek` hook's result: 0 on success; -1 for a null stream.
int32_t streamSeek(Stream* stream, int32_t offset, int32_t origin);
// The position in bytes from the start; 0 for a null stream.
int32_t streamTell(Stream* stream);

// A source over bytes in memory; the bytes must outlive the stream.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    int64_t position; // may lie past the end; reads there return 0
};
// A stream over a memory source (not allocated; valid while `source` is).
Stream memoryStream(MemorySource* source);
// A stream over an open file; closing it closes the file.
Stream fileStream(std::FILE* file);

} // namespace tundra
