// make-show --video OUT DIR: the show in a folder rendered to a video file,
// frame-exact to the schedule and with the player's exact sound.
#pragma once

// `args` are the words after --video. Returns the exit status: 0 when the
// video is written, 1 for a folder the show cannot run or a file that cannot
// be written, 2 for bad arguments.
int makeVideo(int argc, char** args);
