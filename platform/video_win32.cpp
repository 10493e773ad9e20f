// The show's window, OpenGL context, keyboard and message boxes over Win32
// and WGL. The window is a top-level edit control: a predefined class, so
// the show registers no class and has no window procedure of its own, and
// the messages it removes are never dispatched. Escape is read from the
// global key state, so it counts whether or not the window has the focus.
#include <windows.h>
// after windows.h
#include <mmsystem.h>

#include <atomic>
#include <cstdio>

#include "platform/frame_pacer.h"
#include "platform/video.h"

namespace {

// Ctrl+C or Ctrl+Break in the console the show was started from, or that
// console closing: the show ends as on Escape (see escapeKeyState). While a
// message box waits for its answer there is nothing to stop or save, and no
// loop of the show's own that could see the flag: the program ends there
// and then, with the status every other way out gives.
std::atomic<bool> stopRequested{false};
std::atomic<bool> boxShowing{false};

BOOL WINAPI noteStopRequest(DWORD kind) {
    if (boxShowing.load()) ExitProcess(0);
    stopRequested.store(true);
    // The system ends the program once this returns from a console's
    // closing: the show is given the time it allows to end by itself.
    if (kind == CTRL_CLOSE_EVENT) Sleep(4000);
    return TRUE;
}

void catchStopRequests() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    // A program of the GUI subsystem is not attached to the console it was
    // started from: attached, it hears that console's Ctrl+C.
    AttachConsole(ATTACH_PARENT_PROCESS);
    SetConsoleCtrlHandler(noteStopRequest, TRUE);
}

HWND showWindowHandle = nullptr;
HDC showDeviceContext = nullptr; // the window's DC, kept for the whole run
tundra::FramePacer pacer = tundra::framePacerFor(0);
bool timerRaised = false; // timeBeginPeriod(1) in force

bool fail(const char** reason, const char* text) {
    *reason = text;
    return false;
}

// 32 colour bits, 16 depth bits, double buffered, everything else left to
// the driver.
PIXELFORMATDESCRIPTOR showPixelFormat() {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 16;
    return format;
}

} // namespace

void hideCursor() {
    catchStopRequests();
    ShowCursor(FALSE);
}

bool createShowWindow(const char** reason) {
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // Popup only: not visible until showWindow.
    showWindowHandle = CreateWindowExA(WS_EX_APPWINDOW, "Edit", nullptr, WS_POPUP, 0, 0, width, height,
                                       nullptr, nullptr, nullptr, nullptr);
    if (showWindowHandle == nullptr) return fail(reason, "no window could be created");
    showDeviceContext = GetDC(showWindowHandle);
    if (showDeviceContext == nullptr) return fail(reason, "the window has no device context");

    const PIXELFORMATDESCRIPTOR wanted = showPixelFormat();
    const int format = ChoosePixelFormat(showDeviceContext, &wanted);
    if (format == 0) return fail(reason, "no double-buffered RGBA OpenGL pixel format is offered");
    // The pixel format belongs to the window, so any DC of it will do.
    if (!SetPixelFormat(GetDC(showWindowHandle), format, nullptr))
        return fail(reason, "the OpenGL pixel format could not be set");

    const HGLRC context = wglCreateContext(showDeviceContext);
    if (context == nullptr) return fail(reason, "no OpenGL context could be created");
    if (!wglMakeCurrent(showDeviceContext, context))
        return fail(reason, "the OpenGL context could not be made current");

    // Swaps wait for the vertical blank where the driver offers the
    // extension; the pacer stands in where it does not. Its waits need the
    // system timer at 1 ms rather than the default 15.6.
    using SwapInterval = BOOL(WINAPI*)(int);
    const auto setSwapInterval =
        reinterpret_cast<SwapInterval>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (setSwapInterval != nullptr) setSwapInterval(1);
    pacer = tundra::framePacerFor(GetDeviceCaps(showDeviceContext, VREFRESH));
    timerRaised = timeBeginPeriod(1) == TIMERR_NOERROR;

    SetForegroundWindow(showWindowHandle);
    SetFocus(showWindowHandle);
    return true;
}

void showWindow() {
    ShowWindow(showWindowHandle, SW_SHOW);
}

void removeOneEvent() {
    MSG message;
    PeekMessageA(&message, showWindowHandle, 0, 0, PM_REMOVE);
}

int escapeKeyState() {
    // Bit 15 while down, bit 0 when pressed since the last query; as an
    // unsigned word, so "down" stays a positive int.
    const int state = static_cast<unsigned short>(GetAsyncKeyState(VK_ESCAPE));
    return state | (stopRequested.load() ? 1 : 0);
}

void swapBuffers() {
    SwapBuffers(showDeviceContext);
    tundra::waitForFrameTime(pacer);
}

void waitForNextFrame() {
    tundra::waitForFrameTime(pacer);
}

bool windowNeedsDrawing() {
    // The window's messages are never dispatched, so nothing else paints
    // it: what the system asks to have painted (the window shown,
    // uncovered, resized) is drawn by the next pass, and marked as done.
    if (GetUpdateRect(showWindowHandle, nullptr, FALSE) == 0) return false;
    ValidateRect(showWindowHandle, nullptr);
    return true;
}

void showMessageBox(const char* caption, const char* text) {
    catchStopRequests();
    // Dismissed by OK, Enter, Escape or a close request; a stop from the
    // console ends it too.
    boxShowing.store(true);
    // Zero when no box could be shown (Wine answers -1); a button's id is
    // positive.
    const int answer = MessageBoxA(nullptr, text, caption, MB_OK);
    boxShowing.store(false);
    if (answer <= 0) std::fprintf(stderr, "%s: %s\n", caption, text);
}

void restoreDisplay() {
    // The show never changes the mode; this puts back the registry's mode in
    // case anything else did.
    ChangeDisplaySettingsA(nullptr, 0);
    if (timerRaised) timeEndPeriod(1);
    timerRaised = false;
}
