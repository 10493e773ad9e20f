// What the song readers share: the one bounded reader every byte of a file
// comes through, and the small helpers of their records.
//
// A file may end early. A read that runs past the end of the file gives
// zeros for the bytes it lacks and counts them as missing, so that a reader
// plays what the file holds: it stops reading at the first short read,
// leaves the rest empty and says where the file ended (setEarlyEnd). Only a
// seek that fails or leaves the stream's range stops the load, with a
// reason, as does whatever the reader refuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/loader/song.h"
#include "player/loader/stream.h"

namespace tundra {

struct Reader {
    Stream* stream;
    char* error; // the first failure's reason, at most errorSize bytes
    size_t errorSize;
    int64_t missing = 0; // bytes asked for past the end of the file, and known to follow them
    SampleLoadCallback sampleLoad = nullptr; // the load's sample source, or null: the file's own data

    // Writes the reason and returns false.
    bool fail(const char* format, ...);
    bool outOfMemory();
    // Reads `count` bytes; past the end of the file they are zero and
    // counted as missing. Returns how many the file held.
    int64_t readPresent(void* buffer, int64_t count);
    // As readPresent; true when the file held all of them.
    bool read(void* buffer, int64_t count) { return readPresent(buffer, count) == count || count <= 0; }
    bool ended() const { return missing > 0; }
    // Counts bytes that a header declares and the file no longer holds.
    void countMissing(int64_t count) {
        if (count > 0) missing += count;
    }
    // False, with a reason naming `what`, for a target outside the stream's
    // range or a seek that fails; a target past the end of the file is
    // allowed (the next read comes up short).
    bool seekTo(int64_t target, const char* what);
    bool skip(int64_t count, const char* what) { return seekTo(position() + count, what); }
    int64_t position() { return streamTell(stream); }
    // How many of the next `count` bytes the file holds, found without
    // reading them, so that an allocation never exceeds what the file
    // justifies; the position is kept. -1 when a seek fails.
    int64_t available(int64_t count);
};

inline uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t u32(const uint8_t* p) {
    return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16;
}
inline uint16_t u16be(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void* zeroAlloc(size_t count, size_t size);

// A stored name: at most `size` bytes, up to the first NUL, without trailing
// spaces, terminated (`to` has room for size + 1).
void copyName(char* to, const uint8_t* from, size_t size);

// Gives the sample `frames` frames of zero-filled data with the room the
// mixer needs around them; false when memory runs out.
bool allocateSampleData(Sample& sample, uint32_t frames);

// Widens the sample's `length` bytes of 8-bit data, which fill the start
// of its buffer, in place: frame k takes byte k in its high half.
void widenBytes(Sample& sample);

// Keeps the loop inside the sample's `length` frames, a sample with no loop
// spanning all of it.
void tidyLoop(Sample& sample);

// Writes the guard frame after the loop end that the sample's loop mode
// needs (the frame after an unlooped sample stays 0).
void writeGuardFrame(Sample& sample);

// Records in the song that the file ended `missing` bytes early (`atLeast`:
// more may be missing, in records whose size nothing read tells) and what
// stays empty, as printf would format `place`.
void setEarlyEnd(Song* song, int64_t missing, bool atLeast, const char* place, ...);

} // namespace tundra
