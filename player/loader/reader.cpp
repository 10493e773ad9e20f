/*
 * Gives the song readers bounded access to a file over the stream layer, and shapes the sample
 * data they take from it. A short read is filled with zeros and added to a running count of
 * missing bytes, while a failure writes its reason to the caller's buffer and comes back as false
 * or -1. The sample helpers build on one another: a buffer with room at both ends is allocated,
 * 8-bit data is widened inside it, the loop is clamped to the length, and the guard frame is
 * written at the clamped loop's end.
 */
#include "player/loader/reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tundra {
namespace {

// The stream layer's positions are signed 32-bit.
constexpr int64_t maxPosition = INT32_MAX;

// "1,234,567": a count of bytes as people read it.
void groupThousands(char* to, size_t size, int64_t value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    size_t at = 0;
    for (int k = 0; k < n && at + 1 < size; ++k) {
        // A comma goes in wherever a multiple of three digits remains: with 1234567, n is 7, so
        // commas precede k = 1 and k = 4.
        if (k > 0 && (n - k) % 3 == 0 && at + 2 < size) to[at++] = ',';
        to[at++] = digits[k];
    }
    to[at] = '\0';
}

} // namespace

bool Reader::fail(const char* format, ...) {
    if (error != nullptr && errorSize > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, errorSize, format, args);
        va_end(args);
    }
    return false;
}

bool Reader::outOfMemory() {
    return fail("out of memory");
}

int64_t Reader::readPresent(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t got = 0;
    // Whatever a hook's read says beyond the count asked for is not believed.
    while (got < count) {
        // One stream read takes at most INT32_MAX bytes, so a larger count is split into several
        // parts.
        const int64_t part = count - got < INT32_MAX ? count - got : INT32_MAX;
        const int32_t n = streamRead(static_cast<uint8_t*>(buffer) + got, static_cast<int32_t>(part), stream);
        if (n <= 0 || n > part) break;
        got += n;
        // A short part counts as the end of the file; no second attempt is made for the rest.
        if (n < part) break;
    }
    if (got < count) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
        missing += count - got;
    }
    return got;
}

bool Reader::seekTo(int64_t target, const char* what) {
    if (target < 0 || target > maxPosition) return fail("the %s lies outside the file's range", what);
    if (streamSeek(stream, static_cast<int32_t>(target), 0) != 0) return fail("cannot seek to the %s", what);
    return true;
}

// Probes single bytes instead of reading the range. If the last byte asked for is there, the whole
// count is; otherwise a binary search finds the end. With count 100 and 37 bytes left, the probes
// at 50, 25, 37, 43, 40 and 38 narrow low and high to 37 and 38, and 37 is returned.
int64_t Reader::available(int64_t count) {
    const int64_t start = position();
    if (count <= 0) return 0;
    bool seekFailed = false;
    // Whether the file holds the n-th byte from the start (n >= 1).
    auto holds = [&](int64_t n) {
        if (start + n - 1 > maxPosition) return false;
        uint8_t byte;
        if (streamSeek(stream, static_cast<int32_t>(start + n - 1), 0) != 0) {
            seekFailed = true;
            return false;
        }
        // A seek past the end may succeed, so only reading the byte proves that it exists.
        return streamRead(&byte, 1, stream) == 1;
    };
    int64_t present = count;
    if (!holds(count)) {
        // The end lies between byte `low` (held, or the start) and `high`.
        int64_t low = 0, high = count;
        while (high - low > 1 && !seekFailed) {
            const int64_t middle = low + (high - low) / 2;
            (holds(middle) ? low : high) = middle;
        }
        present = low;
    }
    // The probes moved the stream, so it must go back to where the caller left it before the count
    // is of use.
    if (seekFailed || start > maxPosition || streamSeek(stream, static_cast<int32_t>(start), 0) != 0) {
        fail("cannot seek in the file");
        return -1;
    }
    return present;
}

void* zeroAlloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

void copyName(char* to, const uint8_t* from, size_t size) {
    size_t n = 0;
    while (n < size && from[n] != 0) {
        to[n] = static_cast<char>(from[n]);
        ++n;
    }
    while (n > 0 && to[n - 1] == ' ')
        --n;
    to[n] = '\0';
}

// For 100 frames this allocates 116 and points data at the ninth, so the buffer must be freed from
// data - sampleRoomFrames. The sample's length is left for the caller to set.
bool allocateSampleData(Sample& sample, uint32_t frames) {
    auto* buffer = static_cast<int16_t*>(zeroAlloc(size_t{frames} + 2 * sampleRoomFrames, sizeof(int16_t)));
    if (!buffer) return false;
    sample.data = buffer + sampleRoomFrames;
    return true;
}

// The buffer must already have room for length 16-bit frames. Byte 0x40 becomes 0x4000 (16384) and
// byte 0x80 becomes -32768.
void widenBytes(Sample& s) {
    // From the back, so that no byte is overwritten before it is read.
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data);
    for (int64_t k = int64_t{s.length} - 1; k >= 0; --k)
        s.data[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[k] << 8));
}

// A loop that starts inside the sample but runs past its end is cut short: with length 100, start
// 80 and loop length 50, the loop length becomes 20. The sum is taken in 64 bits because two large
// 32-bit values from a file could wrap and seem to fit.
void tidyLoop(Sample& s) {
    if (s.loopMode == loopNone || s.loopLength == 0 || s.loopStart >= s.length) {
        s.loopMode = loopNone;
        s.loopStart = 0;
        s.loopLength = s.length;
    } else if (uint64_t{s.loopStart} + s.loopLength > s.length) {
        s.loopLength = s.length - s.loopStart;
    }
}

void writeGuardFrame(Sample& s) {
    if (s.data == nullptr) return;
    // When the loop ends at the sample's last frame, loopEnd equals length and the write lands in
    // the room after the data. A looped mode left by tidyLoop has a nonzero loop length, so
    // loopEnd - 1 is a valid frame.
    const uint32_t loopEnd = s.loopStart + s.loopLength; // within length after tidyLoop
    if (s.loopMode == loopPingPong)
        s.data[loopEnd] = s.data[loopEnd - 1];
    else if (s.loopMode == loopForward)
        s.data[loopEnd] = s.data[s.loopStart];
}

void setEarlyEnd(Song* song, int64_t missing, bool atLeast, const char* place, ...) {
    char count[32];
    groupThousands(count, sizeof count, missing);
    const int n = std::snprintf(song->warning, sizeof song->warning,
                                "the file ends %s%s bytes early: ", atLeast ? "at least " : "", count);
    // The result of snprintf is the length the text wanted, so the place is appended only when the
    // first part fitted whole.
    if (n > 0 && static_cast<size_t>(n) < sizeof song->warning) {
        va_list args;
        va_start(args, place);
        std::vsnprintf(song->warning + n, sizeof song->warning - static_cast<size_t>(n), place, args);
        va_end(args);
    }
    song->missingBytes = missing;
}

} // namespace tundra
