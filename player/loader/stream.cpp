#include "player/loader/stream.h"

#include <cstdlib>

StreamHooks streamHooks;

bool streamHooksInstalled() {
    return streamHooks.open && streamHooks.close && streamHooks.read && streamHooks.seek && streamHooks.tell;
}

void fileSetHooks(StreamOpenHook open, StreamCloseHook close, StreamReadHook read, StreamSeekHook seek,
                  StreamTellHook tell) {
    if (open && close && read && seek && tell)
        streamHooks = {open, close, read, seek, tell};
    else
        streamHooks = {};
}

Stream* streamOpen(const char* name) {
    // Without a complete set of hooks there is nothing to open with.
    if (!streamHooksInstalled()) return nullptr;
    auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (!stream) return nullptr;
    stream->handle = streamHooks.open(name);
    if (!stream->handle) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void streamClose(Stream* stream) {
    if (!stream) return;
    if (streamHooks.close) streamHooks.close(stream->handle);
    std::free(stream);
}

int32_t streamRead(void* buffer, int32_t count, Stream* stream) {
    if (!stream || !streamHooks.read) return 0;
    return streamHooks.read(buffer, count, stream->handle);
}

int32_t streamSeek(Stream* stream, int32_t offset, int32_t origin) {
    if (!stream || !streamHooks.seek) return -1;
    return streamHooks.seek(stream->handle, offset, origin);
}

int32_t streamTell(Stream* stream) {
    if (!stream || !streamHooks.tell) return 0;
    return streamHooks.tell(stream->handle);
}
