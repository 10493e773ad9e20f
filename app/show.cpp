#include "app/show.h"

#include <GL/gl.h>

#include "app/pictures.h"
#include "app/schedule.h"
#include "platform/video.h"

bool showFrame(ShowState& show) {
    removeOneEvent();
    glClear(GL_COLOR_BUFFER_BIT);

    // The position of the sound being heard picks the picture.
    const int32_t order = songGetOrder(show.song);
    const int32_t row = songGetRow(show.song);
    show.currentPicture = schedulePicture(order, row, show.currentPicture);
    const bool endPointHeard = scheduleIsEnd(order, row); // still drawn, then the end

    glBindTexture(GL_TEXTURE_2D, pictureTexture(show.currentPicture));
    drawPicture();
    swapBuffers();
    const int escape = escapeKeyState();
    return !endPointHeard && escape == 0;
}
