# What the fixture show puts on screen and when, for the video tests: the
# picture the schedule shows while each block is heard (schedule-at's
# listing), the end point, and each picture's corner colours in the archive
# (the test cards: four flat quarters, a colour of its own in every corner).
RATE = 44100
BLOCK = (RATE * 20 // 1000 + 3) // 4 * 4
SMALL_W, SMALL_H = 64, 40  # the size frames are shrunk to for the checks


class FixtureShow:
    def __init__(self, pictures_path, archive_path):
        self.pictures, self.end_block = [], None
        for line in open(pictures_path):
            words = line.split()
            self.pictures.append(int(words[1]))
            if len(words) > 2:
                self.end_block = int(words[0])
        self.end_time = (self.end_block or 0) * BLOCK / RATE
        self.switch_times = [b * BLOCK / RATE for b in range(1, (self.end_block or 0) + 1)
                             if self.pictures[b] != self.pictures[b - 1]]
        self.archive = open(archive_path, "rb").read()

    def picture_at(self, t):
        return self.pictures[int(t * RATE) // BLOCK]

    # Within a frame of a switch (or at the end) a frame may show either side.
    def near_switch(self, t, fps):
        return any(abs(t - s) < 1.0 / fps for s in self.switch_times) or t >= self.end_time

    # The middle of each picture's time on screen, where it holds three
    # frames or more.
    def hold_middles(self, fps):
        starts = [0.0] + self.switch_times
        middles = []
        for a, b in zip(starts, starts[1:] + [self.end_time]):
            t = (a + b) / 2
            if b - a >= 3.0 / fps and not self.near_switch(t, fps):
                middles.append(t)
        return middles

    # The four corner colours of a picture as the show reads it; the blank
    # screen (6) is white.
    def corners(self, picture):
        if picture == 6:
            return [(255, 255, 255)] * 4
        record = self.archive[picture * 65078:(picture + 1) * 65078]
        palette, pixels = record[54:1078], record[1078:]
        colours = []
        for x, y in ((10, 190), (309, 190), (10, 9), (309, 9)):  # stored rows run bottom first
            index = pixels[y * 320 + x]
            colours.append(tuple(palette[4 * index:4 * index + 3]))
        return colours

    # Whether a frame shrunk to SMALL_W x SMALL_H (RGB bytes) shows
    # `picture`, within `tolerance` per channel; with what it shows and
    # what it should.
    def shows(self, raw, picture, tolerance):
        seen = []
        for x, y in ((6, 4), (57, 4), (6, 35), (57, 35)):  # top left, top right, bottom left, bottom right
            at = (y * SMALL_W + x) * 3
            seen.append(tuple(raw[at:at + 3]))
        want = self.corners(picture)
        close = len(raw) == SMALL_W * SMALL_H * 3 and all(
            abs(a - b) <= tolerance for s, w in zip(seen, want) for a, b in zip(s, w))
        return close, seen, want
