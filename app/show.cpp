#include "app/show.h"

#include <GL/gl.h>

#include "app/pictures.h"
#include "app/schedule.h"
#include "platform/video.h"

bool showFrame(ShowState& show) {
    removeOneEvent();
    glClear(GL_COLOR_BUFFER_BIT);

    // The position of the sound being heard picks the picture.
    show.order = songGetOrder(show.song);
    show.row = songGetRow(show.song);
    show.currentPicture = schedulePicture(show.order, show.row, show.currentPicture);
    const bool endPointHeard = scheduleIsEnd(show.order, show.row); // still drawn, then the end

    const unsigned int texture = pictureTexture(show.currentPicture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Texture 0 holds no image, and OpenGL 1.1 draws the quad untextured in
    // the current colour, white. WebGL would sample it as black, so texturing
    // is switched off for it outright, which changes nothing on the desktop.
    if (texture == 0) glDisable(GL_TEXTURE_2D);
    drawPicture();
    if (texture == 0) glEnable(GL_TEXTURE_2D);
    swapBuffers();
    const int escape = escapeKeyState();
    return !endPointHeard && escape == 0;
}
