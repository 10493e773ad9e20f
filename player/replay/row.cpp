#include "player/replay/row.h"

void processRow(Song*) {}
void volumeColumn(Channel*, uint8_t) {}
