#!/usr/bin/env python3
"""Writes the variants of picture metadata that systems have read
differently, for make-show to read alike everywhere:
  JPEG (from SIDE.jpg, a picture stored on its side, with an EXIF segment
  put in front): exif-ifd1.jpg (orientation 6 only in the thumbnail's
  directory: stays on its side), exif-long.jpg (orientation 6 as a LONG,
  not the SHORT the standard says: stays), exif-second.jpg (a first EXIF
  segment without an orientation, a second with 6: turned), exif-xmp.jpg
  (an XMP segment, then EXIF 6: turned), exif-motorola.jpg (big-endian 6:
  turned);
  PNG (from BASE.png, titles put in): title-text.png ("Fjord" in tEXt),
  title-itxt.png ("Fjörd" in an uncompressed iTXt with a language),
  title-itxt-z.png (a compressed iTXt: not read), title-ztxt.png (zTXt: not
  read), title-late.png ("Ice" after the pixels), title-two.png ("One",
  then "Two").
usage: metadata_variants.py SIDE.jpg BASE.png OUT_DIR"""
import os
import struct
import sys
import zlib


def tiff(little, directories):
    """TIFF data whose directories follow one another, each a list of
    (tag, type, value) entries with one value each."""
    order = "<" if little else ">"
    out = (b"II" if little else b"MM") + struct.pack(order + "HI", 42, 8)
    offset = 8
    for n, entries in enumerate(directories):
        size = 2 + 12 * len(entries) + 4
        following = offset + size if n + 1 < len(directories) else 0
        out += struct.pack(order + "H", len(entries))
        for tag, kind, value in entries:
            field = struct.pack(order + "HH", value, 0) if kind == 3 else struct.pack(order + "I", value)
            out += struct.pack(order + "HHI", tag, kind, 1) + field
        out += struct.pack(order + "I", following)
        offset += size
    return out


def app1(body):
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def exif(little, directories):
    return app1(b"Exif\x00\x00" + tiff(little, directories))


ORIENTATION, MAKE, SHORT, LONG = 0x0112, 0x010F, 3, 4


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_chunks(data):
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        chunks.append((data[at + 4 : at + 8], data[at : at + 12 + length]))
        at += 12 + length
    return chunks


def with_chunks(png, early, late=b""):
    """`early` after IHDR, `late` before IEND."""
    out = png[:8]
    for kind, whole in png_chunks(png):
        if kind == b"IEND":
            out += late
        out += whole
        if kind == b"IHDR":
            out += early
    return out


def main():
    side_path, base_path, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    side = open(side_path, "rb").read()
    base = open(base_path, "rb").read()
    assert side[:2] == b"\xff\xd8"

    def jpeg(name, segments):
        with open(os.path.join(out, name), "wb") as f:
            f.write(b"\xff\xd8" + segments + side[2:])

    jpeg("exif-ifd1.jpg", exif(True, [[(MAKE, LONG, 0)], [(ORIENTATION, SHORT, 6)]]))
    jpeg("exif-long.jpg", exif(True, [[(ORIENTATION, LONG, 6)]]))
    jpeg("exif-second.jpg", exif(True, [[(MAKE, LONG, 0)]]) + exif(True, [[(ORIENTATION, SHORT, 6)]]))
    jpeg("exif-xmp.jpg", app1(b"http://ns.adobe.com/xap/1.0/\x00<x/>") + exif(True, [[(ORIENTATION, SHORT, 6)]]))
    jpeg("exif-motorola.jpg", exif(False, [[(ORIENTATION, SHORT, 6)]]))

    def png(name, early, late=b""):
        with open(os.path.join(out, name), "wb") as f:
            f.write(with_chunks(base, early, late))

    png("title-text.png", png_chunk(b"tEXt", b"Title\x00Fjord"))
    png("title-itxt.png", png_chunk(b"iTXt", b"Title\x00\x00\x00en\x00Titel\x00Fj\xc3\xb6rd"))
    png("title-itxt-z.png", png_chunk(b"iTXt", b"Title\x00\x01\x00\x00\x00" + zlib.compress(b"Squeezed")))
    png("title-ztxt.png", png_chunk(b"zTXt", b"Title\x00\x00" + zlib.compress(b"Squeezed")))
    png("title-late.png", b"", png_chunk(b"tEXt", b"Title\x00Ice"))
    png("title-two.png", png_chunk(b"tEXt", b"Title\x00One") + png_chunk(b"tEXt", b"Title\x00Two"))


if __name__ == "__main__":
    main()
