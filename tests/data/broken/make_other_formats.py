#!/usr/bin/env python3
"""Writes the damaged fixtures of the other formats (bmp_*, tiff_*, webp_*,
ico_*, ppm_*, xpm_*, tga_*), read through Qt's image readers.

Run from anywhere: python3 tests/data/broken/make_other_formats.py
Each file is a small header with one kind of damage: a size beyond the
limits, data cut short, or offsets pointing outside the file. The file
description must refuse them or decode them without crashing or leaking.
The BMP files Qt still decodes (RECOVERABLE) go to ../recoverable, the rest
to this folder.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RECOVERABLE_DIR = os.path.join(os.path.dirname(HERE), "recoverable")
RECOVERABLE = {"bmp_cut_in_pixels.bmp", "bmp_offset_past_end.bmp"}


def bmp(width, height, bits=24, offset=54, pixels=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, 0, 0)
    data = info + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(data), 0, 0, offset) + data


def tiff(width, height, strip_offset, strip_bytes):
    entries = [
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
        (262, 3, 1, 1), (273, 4, 1, strip_offset), (277, 3, 1, 1), (278, 4, 1, height),
        (279, 4, 1, strip_bytes),
    ]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd


def tga(width, height, pixels):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0) + pixels


FIXTURES = {
    "bmp_width_100000.bmp": bmp(100000, 100000),
    "bmp_cut_in_pixels.bmp": bmp(8, 8, pixels=bytes(range(40))),
    "bmp_offset_past_end.bmp": bmp(4, 4, offset=0x7FFFFFF0, pixels=bytes(48)),
    "bmp_palette_count_huge.bmp": b"BM" + struct.pack("<IHHI", 70, 0, 0, 1078)
    + struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 8, 0, 0, 0, 0, 0x7FFFFFFF, 0) + bytes(16),
    "tiff_strip_past_end.tif": tiff(16, 16, 100000, 256),
    "tiff_30000_square.tif": tiff(30000, 30000, 122, 900000000),
    "tiff_ifd_loop.tif": b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 0)
    + struct.pack("<I", 8),
    "webp_cut_lossless.webp": b"RIFF" + struct.pack("<I", 100) + b"WEBPVP8L"
    + struct.pack("<I", 80) + b"\x2f\x07\xc0\x01\x00",
    "webp_bad_chunk_size.webp": b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + b"WEBPVP8 "
    + struct.pack("<I", 0xFFFFFF00) + bytes(10),
    "ico_200_images_cut.ico": struct.pack("<HHH", 0, 1, 200)
    + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 1128, 22) + bytes(12),
    "ppm_30000_square.ppm": b"P6\n30000 30000\n255\n" + bytes(30),
    "ppm_cut_in_pixels.ppm": b"P6\n4 4\n255\n" + bytes(10),
    "ppm_negative_size.ppm": b"P5\n-4 4\n255\n" + bytes(16),
    "xpm_no_pixel_rows.xpm": b'/* XPM */\nstatic char *x[] = {\n"1000 1000 2 1",\n'
    b'"a c #000000",\n"b c #FFFFFF",\n};\n',
    "tga_cut_in_pixels.tga": tga(8, 8, bytes(20)),
}


def main():
    os.makedirs(RECOVERABLE_DIR, exist_ok=True)
    for name, data in FIXTURES.items():
        folder = RECOVERABLE_DIR if name in RECOVERABLE else HERE
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
