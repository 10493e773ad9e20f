#include "app/show.h"

#include <GL/gl.h>

#include <cstdio>

#include "app/pictures.h"
#include "app/schedule.h"
#include "platform/video.h"

bool openShowScreen() {
    hideCursor();
    const char* reason = "";
    if (!createShowWindow(&reason)) {
        char text[256];
        std::snprintf(text, sizeof text, "The show cannot start: %s.", reason);
        showMessageBox("ERROR", text);
        return false;
    }
    // The 8 by 6 view is stretched over the whole screen by the default viewport.
    glMatrixMode(GL_PROJECTION);
    glOrtho(-4.0, 4.0, -3.0, 3.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    return true;
}

bool showFrame(ShowState& show) {
    removeOneEvent();

    // The position of the sound being heard picks the picture.
    show.order = songGetOrder(show.song);
    show.row = songGetRow(show.song);
    show.currentPicture = schedulePicture(show.order, show.row, show.currentPicture);
    // Asked of the player, which notes it as the sound is heard: a row
    // shorter than a block, or one heard while no frame was drawn, still
    // counts. This frame is still drawn, then the show ends.
    const bool endPointHeard = songWatchedRowHeard(show.song);

    // A still picture is presented once: drawing it sixty times a second
    // costs a software renderer most of a core for nothing.
    const bool exposed = windowNeedsDrawing();
    if (show.currentPicture != show.drawnPicture || exposed || show.framesDrawn < firstFramesDrawn) {
        glClear(GL_COLOR_BUFFER_BIT);
        const unsigned int texture = pictureTexture(show.currentPicture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Texture 0 holds no image, and OpenGL 1.1 draws the quad untextured
        // in the current colour, white. Switched off outright for it, so that
        // a renderer that samples it as black shows the same.
        if (texture == 0) glDisable(GL_TEXTURE_2D);
        drawPicture();
        if (texture == 0) glEnable(GL_TEXTURE_2D);
        swapBuffers();
        show.drawnPicture = show.currentPicture;
        ++show.framesDrawn;
    } else {
        waitForNextFrame();
    }
    const int escape = escapeKeyState();
    return !endPointHeard && escape == 0;
}
