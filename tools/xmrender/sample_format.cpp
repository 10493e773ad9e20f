#include "tools/xmrender/sample_format.h"

#include <cmath>
#include <cstring>

namespace {

void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// A float sample (full scale 1.0) as 24 bits: nearest, clamped.
int32_t to24(float sample) {
    const double scaled = std::nearbyint(static_cast<double>(sample) * 8388608.0);
    if (scaled >= 8388607.0) return 8388607;
    if (scaled <= -8388608.0) return -8388608;
    if (scaled == scaled) return static_cast<int32_t>(scaled);
    return 0;
}

} // namespace

bool parseSampleFormat(const char* text, SampleFormat* format) {
    if (std::strcmp(text, "s16") == 0) return *format = SampleFormat::s16, true;
    if (std::strcmp(text, "s24") == 0) return *format = SampleFormat::s24, true;
    if (std::strcmp(text, "f32") == 0) return *format = SampleFormat::f32, true;
    return false;
}

int32_t frameBytes(SampleFormat format) {
    return format == SampleFormat::s16 ? 4 : format == SampleFormat::s24 ? 6 : 8;
}

size_t wavHeader(uint8_t* header, SampleFormat format, int32_t rate, uint64_t frames) {
    const bool pcm = format != SampleFormat::f32;
    const uint32_t formatBytes = pcm ? 16 : 18;
    const size_t size = pcm ? 44 : 58;
    const uint32_t perFrame = static_cast<uint32_t>(frameBytes(format));
    const uint64_t dataBytes = frames * perFrame;
    // The RIFF size field counts everything after itself; a longer render
    // states the most it can.
    const uint64_t most = 0xFFFFFFFFu - (size - 8);
    const uint32_t data = static_cast<uint32_t>(dataBytes > most ? most : dataBytes);
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, static_cast<uint32_t>(size - 8) + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, formatBytes);
    put16(header + 20, pcm ? 1 : 3); // PCM or IEEE float
    put16(header + 22, 2);           // channels
    put32(header + 24, static_cast<uint32_t>(rate));
    put32(header + 28, static_cast<uint32_t>(rate) * perFrame); // bytes per second
    put16(header + 32, perFrame);                               // bytes per frame
    put16(header + 34, perFrame * 4);                           // bits per sample
    uint8_t* at = header + 36;
    if (!pcm) {
        put16(at, 0); // no more format bytes
        std::memcpy(at + 2, "fact", 4);
        put32(at + 6, 4);
        put32(at + 10, static_cast<uint32_t>(frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : frames));
        at += 14;
    }
    std::memcpy(at, "data", 4);
    put32(at + 4, data);
    return size;
}

// One loop per format rather than a test per sample. The 16-bit samples,
// which every plain render writes, are already the bytes of the file where
// the machine is little-endian.
const uint8_t* encodeSamples(SampleFormat format, const int16_t* pcm, const float* mix, size_t count,
                             std::vector<uint8_t>& bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (format == SampleFormat::s16) return reinterpret_cast<const uint8_t*>(pcm);
#endif
    bytes.resize(count * static_cast<size_t>(frameBytes(format) / 2));
    uint8_t* out = bytes.data();
    switch (format) {
    case SampleFormat::s16:
        for (size_t i = 0; i < count; ++i)
            put16(out + 2 * i, static_cast<uint16_t>(pcm[i]));
        break;
    case SampleFormat::s24:
        for (size_t i = 0; i < count; ++i) {
            const auto v = static_cast<uint32_t>(to24(mix[i]));
            for (int b = 0; b < 3; ++b)
                out[3 * i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        break;
    case SampleFormat::f32:
        for (size_t i = 0; i < count; ++i) {
            // memcpy rather than std::bit_cast, which the web build's C++
            // library lacks.
            uint32_t bits;
            std::memcpy(&bits, &mix[i], sizeof bits);
            put32(out + 4 * i, bits);
        }
        break;
    }
    return out;
}
