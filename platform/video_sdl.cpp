// The show's window, OpenGL context and keyboard over SDL2.
#include "platform/video.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/frame_pacer.h"

namespace {

SDL_Window* showWindowHandle = nullptr;
SDL_GLContext showContext = nullptr;
bool videoStarted = false;
const char* videoFailure = nullptr; // why video cannot start, once known
tundra::FramePacer pacer = tundra::framePacerFor(0);

// Ctrl+C and kill end the show as Escape does (see escapeKeyState). A
// second one, should the show not get round to ending, ends it at once.
volatile std::sig_atomic_t stopSignalled = 0;
// While a message box waits for its answer the show has nothing to stop or
// save, and no loop of its own that could see the flag: a stop ends the
// program there and then, with the status every other way out gives.
volatile std::sig_atomic_t boxShowing = 0;

void noteStopSignal(int) {
    if (boxShowing) _exit(0);
    stopSignalled = 1;
}

// SDL shows a message box from a child process it forks, and waits for it;
// the box must not outlive a show that a signal ended.
void endWithParent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// SDL falls back on drivers that draw into memory when there is no display
// (no DISPLAY, no Wayland): the show would play to nobody and never end.
bool showsNothing(const char* driver) {
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// Set by the event watch, which SDL calls on the main thread while it pumps
// window events into its queue, so a press is seen even when it waits in the
// queue behind other events (the loop removes only one per pass) or the key
// is already up again; and so is a window that lost what it showed.
bool escapePressedSinceQuery = false;
bool drawingNeeded = false;

int watchEvents(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE && !event->key.repeat)
        escapePressedSinceQuery = true;
    if (event->type == SDL_WINDOWEVENT) {
        switch (event->window.event) {
        // An X server without a compositor keeps no copy of a covered
        // window: uncovered, it is blank until drawn again.
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: drawingNeeded = true; break;
        default: break;
        }
    }
    return 1;
}

bool startVideo() {
    if (videoStarted) return true;
    if (videoFailure != nullptr) return false;
    // The show reads no quit events: Ctrl+C and kill come through its own
    // handlers instead of becoming events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catchStopSignals();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        videoFailure = "no display could be opened";
        return false;
    }
    if (showsNothing(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoFailure = "no display could be opened (no X or Wayland display to show it on)";
        return false;
    }
    SDL_AddEventWatch(watchEvents, nullptr);
    videoStarted = true;
    return true;
}

} // namespace

void hideCursor() {
    if (startVideo()) SDL_ShowCursor(SDL_DISABLE);
}

bool createShowWindow(const char** reason) {
    if (!startVideo()) {
        *reason = videoFailure;
        return false;
    }
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(0, &screen) != 0) {
        *reason = "the size of the primary screen is unknown";
        return false;
    }
    // 8 bits each of red, green and blue in a 32-bit pixel, no alpha, a
    // 16-bit depth buffer, double buffered; the default (compatibility)
    // context gives the fixed-function calls the show uses.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    showWindowHandle = SDL_CreateWindow(nullptr, screen.x, screen.y, screen.w, screen.h,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!showWindowHandle) {
        *reason = "no window with a double-buffered RGB OpenGL pixel format could be created";
        return false;
    }
    showContext = SDL_GL_CreateContext(showWindowHandle);
    if (!showContext) {
        *reason = "no OpenGL context could be created";
        return false;
    }
    if (SDL_GL_MakeCurrent(showWindowHandle, showContext) != 0) {
        *reason = "the OpenGL context could not be made current";
        return false;
    }
    // Swaps wait for the vertical blank where the driver can; the pacer
    // stands in where it cannot (the call may also succeed and not wait).
    SDL_GL_SetSwapInterval(1);
    SDL_DisplayMode mode;
    pacer = tundra::framePacerFor(SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.refresh_rate : 0);
    return true;
}

void showWindow() {
    SDL_ShowWindow(showWindowHandle);
    SDL_RaiseWindow(showWindowHandle);
}

void removeOneEvent() {
    SDL_Event event;
    SDL_PollEvent(&event);
}

int escapeKeyState() {
    SDL_PumpEvents();
    int state = 0;
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (keys[SDL_SCANCODE_ESCAPE]) state |= 0x8000;
    if (escapePressedSinceQuery || stopSignalled) state |= 1;
    escapePressedSinceQuery = false;
    return state;
}

void swapBuffers() {
    SDL_GL_SwapWindow(showWindowHandle);
    tundra::waitForFrameTime(pacer);
}

void waitForNextFrame() {
    tundra::waitForFrameTime(pacer);
}

bool windowNeedsDrawing() {
    const bool needed = drawingNeeded;
    drawingNeeded = false;
    return needed;
}

void showMessageBox(const char* caption, const char* text) {
    static bool childrenEndWithTheShow = false;
    if (!childrenEndWithTheShow)
        childrenEndWithTheShow = pthread_atfork(nullptr, nullptr, endWithParent) == 0;
    boxShowing = 1;
    // Dismissed by its button, Enter or Escape; a stop signal ends it too.
    const bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
    boxShowing = 0;
    if (!shown) std::fprintf(stderr, "%s: %s\n", caption, text);
}

void restoreDisplay() {
    // The show never changes the display mode; leaving SDL's video gives back
    // anything it changed for us (screen saver, cursor, keyboard grab).
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
    showWindowHandle = nullptr;
    showContext = nullptr;
}
