/* Preloaded into the real show (LD_PRELOAD) by show-at-rest.sh: logs each
 * pass of the display loop (its one look at the keyboard) and each frame
 * presented, with the time, to the file TUNDRA_FRAME_LOG names, so that
 * the test can count the frames drawn while a picture stays up. Then it
 * calls SDL's own functions, so the show runs as it always does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int logFile = -2; /* not opened yet */

static void note(char kind) {
    if (logFile == -2) {
        const char* name = getenv("TUNDRA_FRAME_LOG");
        logFile = name ? open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (logFile < 0) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[48];
    const int n =
        snprintf(line, sizeof line, "%c %lld.%06ld\n", kind, (long long)now.tv_sec, now.tv_nsec / 1000);
    if (write(logFile, line, (size_t)n) != n) logFile = -1;
}

/* The display loop reads the keyboard's state once a pass, for Escape. */
const uint8_t* SDL_GetKeyboardState(int* keys) {
    static const uint8_t* (*real)(int*);
    if (!real) real = (const uint8_t* (*)(int*))dlsym(RTLD_NEXT, "SDL_GetKeyboardState");
    note('p');
    return real(keys);
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    note('s');
    real(window);
}
