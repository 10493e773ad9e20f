// The sample formats xmrender writes: 16-bit (the player's exact output),
// 24-bit and 32-bit float (both from the float mix before it is rounded to
// 16 bits), as little-endian bytes and in a WAV header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class SampleFormat { s16, s24, f32 };

// "s16", "s24" or "f32"; false for anything else.
bool parseSampleFormat(const char* text, SampleFormat* format);

// Bytes of one stereo frame.
int32_t frameBytes(SampleFormat format);

// The header of a WAV file of `frames` stereo frames, up to the first byte
// of sound; returns its size (44 bytes for integer samples, 58 for float,
// which as non-PCM data has the format chunk's extension size and a fact
// chunk). The length is known before the first frame is written, so the
// file needs no second pass (and a pipe can take it).
constexpr size_t maxWavHeaderBytes = 58;
size_t wavHeader(uint8_t* header, SampleFormat format, int32_t rate, uint64_t frames);

// `count` samples as the files hold them: 16-bit from `pcm`, or 24-bit and
// float from `mix` (full scale 1.0), little-endian. Returns their first byte:
// in `bytes`, or `pcm` itself for 16-bit samples on a little-endian machine.
const uint8_t* encodeSamples(SampleFormat format, const int16_t* pcm, const float* mix, size_t count,
                             std::vector<uint8_t>& bytes);
