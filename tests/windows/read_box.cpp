// read-box CAPTION [SECONDS [ok|close]]: waits up to SECONDS (default 20)
// for a top-level window captioned CAPTION, prints the text of each of its
// static controls on a line of its own (a message box's text), then presses
// its OK button, or with "close" asks it to close as the window manager's
// close button or Alt+F4 would (WM_CLOSE). Exit status 0 when a box was
// found and answered, 1 when none appeared, 2 for bad arguments. For the
// end-to-end tests, which cannot read a box's text through X.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

BOOL CALLBACK printStaticText(HWND child, LPARAM) {
    char className[32];
    char text[512];
    if (GetClassNameA(child, className, sizeof className) == 0) return TRUE;
    // The icon is a static control too, with no text.
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextA(child, text, sizeof text) > 0)
        std::printf("%s\n", text);
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    const bool close = argc == 4 && std::strcmp(argv[3], "close") == 0;
    if (argc < 2 || argc > 4 || (argc == 4 && !close && std::strcmp(argv[3], "ok") != 0)) {
        std::fprintf(stderr, "usage: read-box CAPTION [SECONDS [ok|close]]\n");
        return 2;
    }
    const int seconds = argc >= 3 ? std::atoi(argv[2]) : 20;
    for (int waited = 0; waited < seconds * 10; ++waited) {
        const HWND box = FindWindowA(nullptr, argv[1]);
        if (box != nullptr) {
            EnumChildWindows(box, printStaticText, 0);
            std::fflush(stdout);
            if (close)
                PostMessageA(box, WM_CLOSE, 0, 0);
            else
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
        Sleep(100);
    }
    std::fprintf(stderr, "read-box: no window captioned '%s' after %d s\n", argv[1], seconds);
    return 1;
}
