// The show's window, OpenGL context and keyboard in a web browser: a WebGL
// context on the page's canvas (#canvas, which the page stretches over the
// whole window), Escape from the page's key events, and the "ERROR" boxes
// drawn in the page. The browser presents a frame when the frame callback
// returns, so swapping does nothing.
#include <GL/glut.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <string_view>

#include "platform/video.h"

// clang-format off
EM_JS(void, webShowMessageBox, (const char* caption, const char* text), {
    Module.tundraShowBox(UTF8ToString(caption), UTF8ToString(text));
});
EM_JS(void, webHideCursor, (), {
    Module.canvas.style.cursor = "none";
});
EM_JS(void, webShowCanvas, (), {
    Module.canvas.style.visibility = "visible";
});
// clang-format on

namespace {

constexpr int escapeDown = 0x8000;
constexpr int escapePressed = 1;
int escapeState = 0;

EM_BOOL noteKey(int eventType, const EmscriptenKeyboardEvent* event, void*) {
    if (std::string_view(event->key) != "Escape") return EM_FALSE;
    if (eventType == EMSCRIPTEN_EVENT_KEYDOWN) {
        if (!event->repeat) escapeState |= escapePressed;
        escapeState |= escapeDown;
    } else {
        escapeState &= ~escapeDown;
    }
    return EM_TRUE;
}

} // namespace

void hideCursor() {
    webHideCursor();
}

bool createShowWindow(const char** reason) {
    // GLUT's window is the page's canvas; its context creation is the one
    // that also sets up emscripten's emulation of fixed-function OpenGL.
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    if (glutCreateWindow("tundra") <= 0) {
        *reason = "this browser offers no WebGL";
        return false;
    }
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, noteKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, noteKey);
    return true;
}

void showWindow() {
    webShowCanvas();
}

void removeOneEvent() {
    // The browser delivers events between frames, to the callbacks above.
}

int escapeKeyState() {
    const int state = escapeState;
    escapeState &= ~escapePressed;
    return state;
}

void swapBuffers() {}

void showMessageBox(const char* caption, const char* text) {
    webShowMessageBox(caption, text);
}

void restoreDisplay() {}
