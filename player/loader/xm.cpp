#include "player/loader/xm.h"

bool readXm(Song*, Stream*) { return false; }
Song* songLoad(const char*, SampleLoadCallback) { return nullptr; }
const char* songLoadError(void) { return ""; }
