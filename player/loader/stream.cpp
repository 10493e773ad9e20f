/*
 * Routes each stream operation through a table of hooks paired with a handle, so that callers
 * treat host files, memory and C files alike. Streams from streamOpen use the process-wide table
 * and live on the heap, while memoryStream and fileStream return small records by value with
 * tables of their own. Both built-in sources take origin 0 (from the start) or 1 (from the current
 * position) and refuse any other.
 */
#include "player/loader/stream.h"

#include <cstdlib>
#include <cstring>

namespace tundra {

StreamHooks streamHooks;

bool streamHooksInstalled() {
    return streamHooks.open && streamHooks.close && streamHooks.read && streamHooks.seek && streamHooks.tell;
}

Stream* streamOpen(const char* name) {
    // Without a complete set of hooks there is nothing to open with.
    if (!streamHooksInstalled()) return nullptr;
    auto* stream = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (!stream) return nullptr;
    // The stream points at the shared table and holds no copy, so a later change to the hooks also
    // affects streams already open.
    stream->hooks = &streamHooks;
    stream->handle = streamHooks.open(name);
    if (!stream->handle) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void streamClose(Stream* stream) {
    if (!stream) return;
    if (stream->hooks->close) stream->hooks->close(stream->handle);
    // Only records made by streamOpen carry this table's address, which marks them as heap memory;
    // the others belong to whoever holds them.
    if (stream->hooks == &streamHooks) std::free(stream);
}

int32_t streamRead(void* buffer, int32_t count, Stream* stream) {
    if (!stream || !stream->hooks->read) return 0;
    return stream->hooks->read(buffer, count, stream->handle);
}

int32_t streamSeek(Stream* stream, int32_t offset, int32_t origin) {
    if (!stream || !stream->hooks->seek) return -1;
    return stream->hooks->seek(stream->handle, offset, origin);
}

int32_t streamTell(Stream* stream) {
    if (!stream || !stream->hooks->tell) return 0;
    return stream->hooks->tell(stream->handle);
}

namespace {

int32_t memoryClose(void*) {
    return 0;
}

int32_t memoryRead(void* buffer, int32_t count, void* handle) {
    auto* source = static_cast<MemorySource*>(handle);
    // A position at or past the end yields 0 bytes, which also keeps the subtraction below from
    // wrapping.
    if (count <= 0 || source->position < 0 || static_cast<uint64_t>(source->position) >= source->size)
        return 0;
    const uint64_t left = source->size - static_cast<uint64_t>(source->position);
    // With size 10, position 8 and count 5, two bytes are left and two are copied.
    const size_t n =
        left < static_cast<uint64_t>(count) ? static_cast<size_t>(left) : static_cast<size_t>(count);
    std::memcpy(buffer, source->data + source->position, n);
    source->position += static_cast<int64_t>(n);
    return static_cast<int32_t>(n);
}

int32_t memorySeek(void* handle, int32_t offset, int32_t origin) {
    auto* source = static_cast<MemorySource*>(handle);
    const int64_t target = origin == 1 ? source->position + offset : origin == 0 ? offset : -1;
    // A target past the end of the data is accepted, as with a file; the next read then returns 0.
    if (target < 0 || target > INT32_MAX) return -1;
    source->position = target;
    return 0;
}

int32_t memoryTell(void* handle) {
    return static_cast<int32_t>(static_cast<MemorySource*>(handle)->position);
}

// The open hook is null because these streams are built by memoryStream and never pass through
// streamOpen.
const StreamHooks memoryHooks{nullptr, memoryClose, memoryRead, memorySeek, memoryTell};

int32_t fileClose(void* handle) {
    return std::fclose(static_cast<std::FILE*>(handle));
}

int32_t fileRead(void* buffer, int32_t count, void* handle) {
    // A negative count would turn into a huge size_t in the call to fread.
    if (count <= 0) return 0;
    return static_cast<int32_t>(
        std::fread(buffer, 1, static_cast<size_t>(count), static_cast<std::FILE*>(handle)));
}

int32_t fileSeek(void* handle, int32_t offset, int32_t origin) {
    if (origin != 0 && origin != 1) return -1;
    return std::fseek(static_cast<std::FILE*>(handle), offset, origin == 1 ? SEEK_CUR : SEEK_SET) == 0 ? 0
                                                                                                       : -1;
}

// A position that does not fit in 32 bits is reported as -1, the same as a failed ftell, rather
// than cut to a wrong value.
int32_t fileTell(void* handle) {
    const long position = std::ftell(static_cast<std::FILE*>(handle));
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

const StreamHooks fileHooks{nullptr, fileClose, fileRead, fileSeek, fileTell};

} // namespace

// The record keeps only a pointer to the source, so copies of the stream share one position.
Stream memoryStream(MemorySource* source) {
    return Stream{&memoryHooks, source};
}

Stream fileStream(std::FILE* file) {
    return Stream{&fileHooks, file};
}

} // namespace tundra
