#include "platform/video.h"

#include <cstdio>

void hideCursor() {}
bool createShowWindow(const char** reason) { *reason = "no window yet"; return false; }
void showWindow() {}
void removeOneEvent() {}
int escapeKeyState() { return 1; }
void swapBuffers() {}
void showMessageBox(const char* caption, const char* text) { std::fprintf(stderr, "%s: %s\n", caption, text); }
void restoreDisplay() {}
