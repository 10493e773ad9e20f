// The browser's sound device (audio_web.cpp): an AudioWorklet node, or a
// ScriptProcessorNode where there is none, that plays the blocks it is sent
// in order and counts the frames it has consumed. The page makes the node
// (see web/show.js); the C++ side sends it sound and asks how far it is.
#pragma once

#include <cstdint>

namespace tundra {

// Sends `bytes` bytes of 16-bit stereo PCM to the node, to be played after
// everything sent before. The node copies them; the caller keeps its buffer.
void webAudioSend(const int16_t* pcm, uint32_t bytes);

} // namespace tundra
