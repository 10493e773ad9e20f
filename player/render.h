// Ending whatever a context plays, and its offline render.
#pragma once

#include "player/context.h"

namespace tundra {

// Ends the context's live playback (if any) and its render, releasing their
// buffers; the song stays. The context's thread.
void stopPlayback(Player& player);

// Starts an offline render of `song` from its beginning. False when memory
// runs out (the context is then stopped).
bool startRender(Player& player, const Song* song);

// Hands out the next `frames` frames of the render as 16-bit PCM (when
// `pcm` is set) or as floats scaled to full scale 1.0 (when `out` is set).
// Returns the frames handed out: fewer than asked where the song has ended
// (see ListenerControls::endsToPlay).
int32_t renderFrames(Player& player, int16_t* pcm, float* out, int32_t frames);

} // namespace tundra
