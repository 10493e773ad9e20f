// Memory-backed file hooks for tests, tools and the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "tools/xmwriter/xmwriter.h"

namespace xm {
namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct Handle {
    Bytes bytes;      // shared, so clearing the table leaves open handles intact
    int64_t position; // may lie past the end
};

// A function-local static is built on first use, so the table is ready even for a call made during
// static initialization.
std::map<std::string, Bytes>& files() {
    static std::map<std::string, Bytes> table;
    return table;
}

// Raised by each successful open and lowered by each close of a non-null handle, so it returns to
// zero once they balance.
int openHandles = 0;

void* memoryOpen(const char* name) {
    if (!name) return nullptr;
    const auto found = files().find(name);
    if (found == files().end()) return nullptr;
    ++openHandles;
    return new Handle{found->second, 0};
}

int32_t memoryClose(void* handle) {
    if (!handle) return -1;
    delete static_cast<Handle*>(handle);
    --openHandles;
    return 0;
}

// Returns the bytes copied, which may be fewer than asked: at position 8 of 10 bytes, a request
// for 4 gives 2, and the next gives 0.
int32_t memoryRead(void* buffer, int32_t count, void* handle) {
    auto* h = static_cast<Handle*>(handle);
    if (!h || !buffer || count <= 0) return 0;
    const int64_t size = static_cast<int64_t>(h->bytes->size());
    if (h->position >= size) return 0;
    const int64_t n = std::min<int64_t>(count, size - h->position);
    std::memcpy(buffer, h->bytes->data() + h->position, static_cast<size_t>(n));
    h->position += n;
    return static_cast<int32_t>(n);
}

// Origin 0 counts from the start and 1 from the current position; others fail. A failed seek
// leaves the position as it was.
int32_t memorySeek(void* handle, int32_t offset, int32_t origin) {
    auto* h = static_cast<Handle*>(handle);
    if (!h) return -1;
    int64_t target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = h->position + offset;
    else
        return -1;
    // A target past the end of the data is accepted, and memoryRead then returns 0.
    if (target < 0 || target > INT32_MAX) return -1;
    h->position = target;
    return 0;
}

int32_t memoryTell(void* handle) {
    auto* h = static_cast<Handle*>(handle);
    return h ? static_cast<int32_t>(h->position) : -1;
}

} // namespace

void setMemoryFile(const std::string& name, std::vector<uint8_t> bytes) {
    files()[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void clearMemoryFiles() {
    files().clear();
}

void installMemoryHooks() {
    fileSetHooks(memoryOpen, memoryClose, memoryRead, memorySeek, memoryTell);
}

int openMemoryHandles() {
    return openHandles;
}

// Hooks and bytes must be in place before songLoad opens the name. Both stay afterwards, and the
// next call replaces the bytes.
Song* loadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback sampleLoad) {
    installMemoryHooks();
    setMemoryFile("memory.xm", bytes);
    return songLoad("memory.xm", sampleLoad);
}

} // namespace xm
