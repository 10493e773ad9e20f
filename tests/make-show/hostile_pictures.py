#!/usr/bin/env python3
"""Writes the hostile pictures make-show must refuse or pack quickly into
OUT_DIR, one file per case: tiny files whose headers declare huge pictures,
JPEGs whose scans repeat or go on and on. Made
here byte by byte (the JPEGs by a small encoder of all-grey progressive
pictures), so that none of them needs committing.
usage: hostile_pictures.py OUT_DIR"""
import os
import struct
import sys
import zlib


def bmp_rle8(width, height):
    """A 64-byte 8-bit run-length BMP of width x height whose codes end at
    once (end of bitmap): every pixel is left to the background."""
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00"
    pixels = b"\x00\x01"
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_header_only(width, height):
    """69 bytes: a PNG of width x height, 8-bit RGB, with a few bytes of pixels."""
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data = zlib.compress(b"\x00" * 64, 9).ljust(24, b"\x00")
    return b"\x89PNG\r\n\x1a\n" + ihdr + png_chunk(b"IDAT", data)


def gif_big_screen(width, height):
    """35 bytes: a GIF whose screen is width x height, with one 1 x 1 frame."""
    screen = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00"
    return screen + frame + b"\x3b"


def webp_header_only(width, height):
    """42 bytes: a lossy WebP of width x height whose partitions the file
    does not hold."""
    frame_tag = (0 | (0 << 1) | (1 << 4) | (10 << 5)).to_bytes(3, "little")
    vp8 = frame_tag + b"\x9d\x01\x2a" + struct.pack("<HH", width, height) + b"\x00" * 12
    chunk = b"VP8 " + struct.pack("<I", len(vp8)) + vp8
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


class Bits:
    """Entropy-coded bits, most significant first, with 0xFF stuffing."""

    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.value = self.value << 1 | (value >> i & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                if self.value == 0xFF:
                    self.out.append(0)
                self.value = self.count = 0

    def done(self):
        while self.count:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


# One DC table holding category 0 (code '0'); one AC table holding the end
# of band (0x00, code '0') and the longest run of ends of band (0xE0, code
# '10'), so that a band of any number of blocks takes a few bits.
DC_TABLE = bytes([0x00, 1] + [0] * 15 + [0x00])
AC_TABLE = bytes([0x10, 1, 1] + [0] * 14 + [0x00, 0xE0])


def ends_of_band(bits, blocks):
    while blocks > 0:
        run = min(blocks, 32767)
        if run >= 16384:
            bits.put(0b10, 2)  # 0xE0: 2^14 + 14 bits
            bits.put(run - 16384, 14)
        else:
            for _ in range(run):
                bits.put(0, 1)  # 0x00: one block
        blocks -= run


def progressive_grey(width, height, scans, components=1):
    """A progressive JPEG of an all-grey picture (every coefficient 0) with
    `scans`, each (component, Ss, Se, Ah, Al). components 4 is CMYK, with
    Adobe's marker."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    out = bytearray(b"\xff\xd8")
    if components == 4:
        out += segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 0))
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    comps = b"".join(bytes([c + 1, 0x11, 0]) for c in range(components))
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, components) + comps)
    out += segment(0xC4, DC_TABLE) + segment(0xC4, AC_TABLE)
    for component, ss, se, ah, al in scans:
        out += segment(0xDA, bytes([1, component + 1, 0x00, ss, se, ah << 4 | al]))
        bits = Bits()
        if ss == 0:
            for _ in range(blocks):
                bits.put(0, 1)  # category 0 (first scan) or a refinement bit 0
        else:
            ends_of_band(bits, blocks)
        out += bits.done()
    return bytes(out + b"\xff\xd9")


def all_bands(components, refine):
    """A valid script: each component's DC, then each AC coefficient as a
    band of its own, with a refinement pass after each when `refine`."""
    scans = []
    for c in range(components):
        scans.append((c, 0, 0, 0, 0))
        for k in range(1, 64):
            if refine:
                scans += [(c, k, k, 0, 1), (c, k, k, 1, 0)]
            else:
                scans.append((c, k, k, 0, 0))
    return scans


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    write("rle8-100000000x1.bmp", bmp_rle8(100_000_000, 1))
    write("rle8-10000000x1.bmp", bmp_rle8(10_000_000, 1))
    write("rle8-1x100000000.bmp", bmp_rle8(1, 100_000_000))
    write("screen-10000x10000.gif", gif_big_screen(10000, 10000))
    write("header-10000x10000.png", png_header_only(10000, 10000))
    write("header-10000x10000.webp", webp_header_only(10000, 10000))
    # One scan of a 16-megapixel picture repeated: each repeat a few bytes
    # (a band of ends of band), and a pass over 250,000 blocks to decode.
    first = [(0, 0, 0, 0, 0)]
    write("repeated-scan-20000.jpg", progressive_grey(4000, 4000, first + [(0, 1, 5, 0, 0)] * 20000))
    write("repeated-scan-600.jpg", progressive_grey(4000, 4000, first + [(0, 1, 5, 0, 0)] * 600))
    # The refinement of a first scan twice: the second contradicts the first.
    write("refined-twice.jpg", progressive_grey(640, 400, [(0, 0, 0, 0, 1), (0, 0, 0, 1, 0), (0, 0, 0, 1, 0)]))
    # Valid scripts: 1 + 63 x 2 = 127 scans (refused: too many), 64 (packed).
    write("scans-127.jpg", progressive_grey(640, 400, all_bands(1, True)))
    write("scans-64.jpg", progressive_grey(640, 400, all_bands(1, False)))
    # 100 megapixels of CMYK in several scans: 800 MB of coefficients.
    write("cmyk-10000x10000.jpg", progressive_grey(10000, 10000, [(0, 0, 0, 0, 0)], components=4))
    # The same 100 megapixels of grey in 100 valid scans, which fit the budget.
    write("grey-10000x10000-100-scans.jpg", progressive_grey(10000, 10000, all_bands(1, False)[:100]))


if __name__ == "__main__":
    main()
