// Window, OpenGL context, input and message boxes for the picture show.
#pragma once

// Hides the mouse cursor over the show.
void hideCursor();

// Creates a borderless, hidden window over the whole primary screen with a
// double-buffered RGBA OpenGL context (32 colour bits, 16 depth bits) made
// current. False, with `reason` set, when it cannot.
bool createShowWindow(const char** reason);

// Shows the window and brings it to the front.
void showWindow();

// Removes at most one pending window event.
void removeOneEvent();

// Non-zero while Escape is down, or when it was pressed since the last call.
int escapeKeyState();

void swapBuffers();

// A modal box with an OK button; where none can be shown, the caption and
// text go to standard error.
void showMessageBox(const char* caption, const char* text);

// Puts the display back as it was.
void restoreDisplay();
