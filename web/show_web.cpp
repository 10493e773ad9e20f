// The show in a web browser. The page (index.html, show.js) loads this
// program, which opens the WebGL context at once; the show itself starts on
// the page's click or key (browsers start sound only after a gesture), once
// the page has put tundra.dat and tundra.xm into the current folder. Then
// the browser's frame callback runs the display loop's pass (app/show.h),
// and the player's ring is fed whenever the audio node asks for sound. When
// the show ends (its end point, Escape) or cannot start (an "ERROR" box),
// the page goes back to its start screen and may start it again.
#include <GL/gl.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>

#include "app/pictures.h"
#include "app/show.h"
#include "app/song.h"
#include "platform/video.h"
#include "player/output_web.h"

// clang-format off
EM_JS(void, webShowEnded, (), {
    Module.tundraShowEnded();
});
// The fixed-function emulation sets a constant attribute for every texture
// unit it knows of, 28 at least, though WebGL offers only
// MAX_VERTEX_ATTRIBS attributes (16 in many browsers); each call past
// those is a WebGL error, every frame. The show uses one texture unit, so
// the attributes beyond the context's are set for nothing and are skipped.
EM_JS(void, webKeepAttributesInRange, (), {
    const limit = GLctx.getParameter(GLctx.MAX_VERTEX_ATTRIBS);
    const set = GLctx.vertexAttrib4f.bind(GLctx);
    GLctx.vertexAttrib4f = (index, x, y, z, w) => {
        if (index < limit) set(index, x, y, z, w);
    };
});
// clang-format on

namespace {

enum WebState { waitingForClick, playing, ended, failed };

WebState state = waitingForClick;
bool screenOpen = false;
// Which failure the last start met, for the page's line under the box.
enum WebFailure { noFailure, archiveMissing, songNotLoaded };
WebFailure failure = noFailure;
ShowState show{nullptr, 1, 0, 0};
// Counts the shows started, so that a frame loop left from an earlier show
// (a hidden tab draws no frames, so it may still be pending) ends.
intptr_t showNumber = 0;

void endShow() {
    // The page notes what was heard before the sound stops.
    webShowEnded();
    songFree(show.song); // stops the sound first
    show.song = nullptr;
    restoreDisplay();
    state = ended;
}

EM_BOOL frame(double, void* number) {
    if (state != playing || reinterpret_cast<intptr_t>(number) != showNumber) return EM_FALSE;
    tundra::pumpLiveOutput();
    int width = 0;
    int height = 0;
    // The page sizes the canvas with the window; the picture covers it all.
    emscripten_get_canvas_element_size("#canvas", &width, &height);
    glViewport(0, 0, width, height);
    if (showFrame(show)) return EM_TRUE;
    endShow();
    return EM_FALSE;
}

} // namespace

extern "C" {

// Starts the show from the files in the current folder: the same steps and
// "ERROR" boxes as the desktop's start-up. The page calls it from a click
// or key, after it has made the audio node; again after the show ended or
// failed.
EMSCRIPTEN_KEEPALIVE void webStartShow() {
    if (state == playing) return;
    if (!screenOpen) {
        // Says again why, in its box.
        screenOpen = openShowScreen();
        if (!screenOpen) return;
        webKeepAttributesInRange();
    }
    failure = noFailure;
    show = ShowState{nullptr, 1, 0, 0};
    // A press of Escape since the last show (closing its box, ending it) is
    // no reason to end this one; a key still held down is.
    (void)escapeKeyState();
    if (!loadPictures()) {
        showMessageBox("ERROR", "tundra.dat not found!");
        failure = archiveMissing;
        state = failed;
        return;
    }
    show.song = startSong(showSongName);
    if (show.song == nullptr) {
        failure = songNotLoaded;
        state = failed;
        return;
    }
    hideCursor();
    showWindow();
    state = playing;
    if (escapeKeyState() != 0) {
        endShow();
        return;
    }
    ++showNumber;
    emscripten_request_animation_frame_loop(frame, reinterpret_cast<void*>(showNumber));
}

// The audio node has consumed sound: refill the ring behind it, and end the
// show once its end point is heard. Called from its messages, which keep
// coming in a background tab, where no frame is drawn.
EMSCRIPTEN_KEEPALIVE void webFeedSound() {
    if (state != playing) return;
    tundra::pumpLiveOutput();
    if (songWatchedRowHeard(show.song)) endShow();
}

// Whether the page's file can be played, by the player's own loader: "" when
// it can, else the player's reason.
EMSCRIPTEN_KEEPALIVE const char* webSongProblem(const char* path) {
    static char reason[256];
    reason[0] = '\0';
    Song* song = tundraLoadFile(path, reason, sizeof reason);
    if (song != nullptr) {
        tundraFreeSong(song);
        return "";
    }
    if (reason[0] == '\0') std::snprintf(reason, sizeof reason, "%s", "it cannot be read");
    return reason;
}

// For the page's line under an "ERROR" box: 0 none, 1 the archive, 2 the
// song (whose reason songLoadError gives).
EMSCRIPTEN_KEEPALIVE int webFailure() {
    return failure;
}
EMSCRIPTEN_KEEPALIVE const char* webSongLoadError() {
    return songLoadError();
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
// The schedule's picture; -1 before the show starts, after a failed start
// and for the blank screen of the number the archive does not hold.
EMSCRIPTEN_KEEPALIVE int webPicture() {
    if (state == waitingForClick || state == failed) return -1;
    return show.currentPicture >= 0 && show.currentPicture < pictureCount ? show.currentPicture : -1;
}

} // extern "C"

int main() {
    screenOpen = openShowScreen();
    if (!screenOpen) {
        state = failed;
        return 0;
    }
    webKeepAttributesInRange();
    return 0;
}
