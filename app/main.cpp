// tundra: six pictures shown full screen in time with a song, until the song
// reaches its end point or the user presses Escape. No arguments, no
// settings; reads tundra.dat and tundra.xm from the current directory and
// always ends with status 0.
#include "app/pictures.h"
#include "app/show.h"
#include "app/song.h"
#include "platform/video.h"

int main() {
    // Picture 1 is what a song heard from its start shows first.
    int currentPicture = 1;

    if (!openShowScreen()) return 0;

    if (!loadPictures()) {
        showMessageBox("ERROR", "tundra.dat not found!");
        return 0;
    }

    // Install the file hooks, load tundra.xm (on failure the "Error loading
    // song" box, then return 0) and start playback: two seconds of sound are
    // mixed before the window shows.
    Song* const song = startSong(showSongName);
    if (song == nullptr) return 0;

    showWindow();
    ShowState show{song, currentPicture};
    if (escapeKeyState() == 0) {
        while (showFrame(show)) {
        }
    }

    // Stops playback first.
    songFree(song);

    restoreDisplay();
    return 0;
}
