// Window, OpenGL context, input and message boxes for the picture show.
// Everything here runs on the main thread. No windowing-library type appears
// in this interface; the SDL2 implementation lives in video_sdl.cpp.
#pragma once

// Hides the mouse cursor over the show. Nothing shows it again.
void hideCursor();

// Creates a borderless, hidden window over the whole primary screen with a
// double-buffered RGBA OpenGL context (32 colour bits, 16 depth bits) made
// current. False, with `reason` set to a short English text, when it cannot:
// also where there is no display, or only one that shows nothing (a driver
// that draws into memory).
bool createShowWindow(const char** reason);

// Shows the window and brings it to the front.
void showWindow();

// Removes at most one pending window event; it is not otherwise handled
// (an Escape key-down is remembered for escapeKeyState).
void removeOneEvent();

// Escape key state: bit 15 (0x8000) while the key is down, bit 0 when it was
// pressed since the previous call. Non-zero means the user wants out. Where
// the system can ask a program to end (Ctrl+C, SIGINT, SIGTERM), that sets
// bit 0 from then on, so the show ends as it does on Escape.
int escapeKeyState();

// Presents the frame drawn since the last swap, at the screen's pace: the
// swap waits for the vertical blank where the driver does, and where it does
// not, this waits so that the show draws about as many frames a second as
// the screen shows (never fewer than 50, so every 20 ms of heard position is
// seen).
void swapBuffers();

// For a pass that draws nothing: waits as long as presenting a frame would
// (see swapBuffers), so that the show still looks at the heard position
// and Escape at the screen's pace while its picture stays up.
void waitForNextFrame();

// Whether what was presented may be gone although the picture is the same:
// the window was shown, uncovered or resized since the last call, so the
// next pass must draw.
bool windowNeedsDrawing();

// A modal box with an OK button and no parent window, answered by OK,
// Enter or Escape; where none can be shown, "caption: text" goes to
// standard error instead. A request to end the program while it waits
// (Ctrl+C, SIGINT, SIGTERM) ends it there, with status 0.
void showMessageBox(const char* caption, const char* text);

// Puts the display back as it was before the show started.
void restoreDisplay();
