// The show in a web browser. The page (index.html, show.js) loads this
// program, which opens the WebGL context at once; the show itself starts on
// the page's first click (browsers start sound only after a gesture), once
// the page has put tundra.dat and tundra.xm into the current folder. Then
// the browser's frame callback runs the display loop's pass (app/show.h),
// and the player's ring is fed whenever the audio node asks for sound.
#include <GL/gl.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>

#include "app/pictures.h"
#include "app/show.h"
#include "app/song.h"
#include "platform/video.h"
#include "player/output_web.h"

namespace {

enum WebState { waitingForClick, playing, ended, failed };

WebState state = waitingForClick;
ShowState show{nullptr, 1, 0, 0};

EM_BOOL frame(double, void*) {
    tundra::pumpLiveOutput();
    int width = 0;
    int height = 0;
    // The page resizes the canvas with the window; the picture covers it all.
    emscripten_get_canvas_element_size("#canvas", &width, &height);
    glViewport(0, 0, width, height);
    if (showFrame(show)) return EM_TRUE;
    songFree(show.song); // stops the sound first
    show.song = nullptr;
    restoreDisplay();
    state = ended;
    return EM_FALSE;
}

} // namespace

extern "C" {

// Starts the show from the files in the current folder: the same steps and
// "ERROR" boxes as the desktop's start-up. The page calls it once, from its
// first click, after it has made the audio node.
EMSCRIPTEN_KEEPALIVE void webStartShow() {
    if (state != waitingForClick) return;
    if (!loadPictures()) {
        showMessageBox("ERROR", "tundra.dat not found!");
        state = failed;
        return;
    }
    show.song = startSong(showSongName);
    if (show.song == nullptr) {
        state = failed;
        return;
    }
    showWindow();
    if (escapeKeyState() != 0) {
        songFree(show.song);
        show.song = nullptr;
        state = ended;
        return;
    }
    state = playing;
    emscripten_request_animation_frame_loop(frame, nullptr);
}

// The audio node has consumed sound: refill the ring behind it. Called from
// its messages, which keep coming in a background tab.
EMSCRIPTEN_KEEPALIVE void webFeedSound() {
    if (state == playing) tundra::pumpLiveOutput();
}

// For window.tundraStatus(): 0 click, 1 playing, 2 ended, 3 error.
EMSCRIPTEN_KEEPALIVE int webState() {
    return state;
}
EMSCRIPTEN_KEEPALIVE int webOrder() {
    return show.song != nullptr ? songGetOrder(show.song) : 0;
}
EMSCRIPTEN_KEEPALIVE int webRow() {
    return show.song != nullptr ? songGetRow(show.song) : 0;
}
// The heard position the last frame drawn chose its picture by.
EMSCRIPTEN_KEEPALIVE int webFrameOrder() {
    return show.order;
}
EMSCRIPTEN_KEEPALIVE int webFrameRow() {
    return show.row;
}
// The schedule's picture; -1 before the show starts and for the blank screen
// of the number the archive does not hold.
EMSCRIPTEN_KEEPALIVE int webPicture() {
    if (state == waitingForClick || state == failed) return -1;
    return show.currentPicture >= 0 && show.currentPicture < pictureCount ? show.currentPicture : -1;
}

} // extern "C"

int main() {
    if (!openShowScreen()) state = failed;
    return 0;
}
