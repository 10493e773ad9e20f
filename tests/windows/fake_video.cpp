// The show's video layer faked, for checking the display loop's Escape rule
// where the system cannot hold a key down before a program starts (Wine
// reads the key state from the window's key events only). The show's own
// main() runs over it; TUNDRA_FAKE_ESCAPE sets what escapeKeyState answers:
//   "held"  the key is down from the start: bit 15 on every query;
//   N       up for the first N queries, then pressed once (bit 0).
// Every swap counts as a drawn frame; restoreDisplay prints the passes (the
// queries after the one before the loop) and the frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/video.h"

namespace {

int queries = 0;
int framesDrawn = 0;

} // namespace

void hideCursor() {}

bool createShowWindow(const char**) {
    return true;
}

void showWindow() {
    std::printf("window shown\n");
}

void removeOneEvent() {}

int escapeKeyState() {
    const char* mode = std::getenv("TUNDRA_FAKE_ESCAPE");
    ++queries;
    if (mode == nullptr) return 0;
    if (std::strcmp(mode, "held") == 0) return 0x8000;
    return queries > std::atoi(mode) ? 1 : 0;
}

void swapBuffers() {
    ++framesDrawn;
}

void waitForNextFrame() {}

bool windowNeedsDrawing() {
    return false;
}

void showMessageBox(const char* caption, const char* text) {
    std::printf("box %s: %s\n", caption, text);
}

void restoreDisplay() {
    std::printf("passes: %d, frames drawn: %d\n", queries > 0 ? queries - 1 : 0, framesDrawn);
}
