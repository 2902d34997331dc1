#!/usr/bin/env python3
"""Writes the damaged PNG and JPEG fixtures (png_*.png, jpeg_*.jpg).

Run from anywhere: python3 tests/data/broken/make_png_jpeg.py
Each file is a small valid image with one kind of damage that its reader
refuses (PNG: Png_Read gives 0; JPEG: JpegReadFile gives -4, or 0 without a
start marker); every reader must survive all of them without crashing or
leaking. The file whose only damage is in an ancillary chunk still loads
through the file description, so it goes to ../recoverable; the rest go to
this folder.
"""
import base64
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RECOVERABLE_DIR = os.path.join(os.path.dirname(HERE), "recoverable")
RECOVERABLE = {"png_text_bad_crc.png"}

# 16 x 16 colour JPEGs (4:2:0, quality 50, comment "fixture") written by the
# product's own JPEG writer: baseline with standard tables, and progressive.
BASELINE = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD//gAJZml4dHVyZf/bAEMAEAsMDgwKEA4NDhIREBMYKBoYFhYY"
    "MSMlHSg6Mz08OTM4N0BIXE5ARFdFNzhQbVFXX2JnaGc+TXF5cGR4XGVnY//bAEMBERISGBUYLxoa"
    "L2NCOEJjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY//A"
    "ABEIABAAEAMBIgACEQEDEQH/xAAfAAABBQEBAQEBAQAAAAAAAAAAAQIDBAUGBwgJCgv/xAC1EAAC"
    "AQMDAgQDBQUEBAAAAX0BAgMABBEFEiExQQYTUWEHInEUMoGRoQgjQrHBFVLR8CQzYnKCCQoWFxgZ"
    "GiUmJygpKjQ1Njc4OTpDREVGR0hJSlNUVVZXWFlaY2RlZmdoaWpzdHV2d3h5eoOEhYaHiImKkpOU"
    "lZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4eLj5OXm5+jp6vHy8/T1"
    "9vf4+fr/xAAfAQADAQEBAQEBAQEBAAAAAAAAAQIDBAUGBwgJCgv/xAC1EQACAQIEBAMEBwUEBAAB"
    "AncAAQIDEQQFITEGEkFRB2FxEyIygQgUQpGhscEJIzNS8BVictEKFiQ04SXxFxgZGiYnKCkqNTY3"
    "ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqCg4SFhoeIiYqSk5SVlpeYmZqio6Sl"
    "pqeoqaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2dri4+Tl5ufo6ery8/T19vf4+fr/2gAMAwEA"
    "AhEDEQA/AI7bZHE4thCGiZf+PK3MxAOeGZhgf989qdebVybnyg0bs2by48xcE/wInA7dx/g222Rx"
    "OLYQhomX/jytzMQDnhmYYH/fPanXm1cm58oNG7Nm8uPMXBP8CJwO3cf4IpbH/9k="
)
PROGRESSIVE = base64.b64decode(
    "/9j/4AAQSkZJRgABAQAAAQABAAD//gAJZml4dHVyZf/bAEMAEAsMDgwKEA4NDhIREBMYKBoYFhYY"
    "MSMlHSg6Mz08OTM4N0BIXE5ARFdFNzhQbVFXX2JnaGc+TXF5cGR4XGVnY//bAEMBERISGBUYLxoa"
    "L2NCOEJjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY//C"
    "ABEIABAAEAMBIgACEQEDEQH/xAAVAAEBAAAAAAAAAAAAAAAAAAABAv/EABQBAQAAAAAAAAAAAAAA"
    "AAAAAAH/2gAMAwEAAhADEAAAAZRH/8QAFxAAAwEAAAAAAAAAAAAAAAAAAAECIf/aAAgBAQABBQKc"
    "Vk4rP//EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQMBAT8Bf//EABQRAQAAAAAAAAAAAAAAAAAA"
    "AAD/2gAIAQIBAT8Bf//EABkQAAEFAAAAAAAAAAAAAAAAABEAAiEiUv/aAAgBAQAGPwKojDSrCNuK"
    "qIw0qwjbiv/EABoQAQACAwEAAAAAAAAAAAAAAAEAETFR0YH/2gAIAQEAAT8homVHSvJQ2JcDwJRM"
    "qOleShsS4HgT/9oADAMBAAIAAwAAABAL/8QAFhEAAwAAAAAAAAAAAAAAAAAAAAEx/9oACAEDAQE/"
    "EFD/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oACAECAQE/EH//xAAbEAEAAgIDAAAAAAAAAAAAAAAB"
    "ESFB0QAxYf/aAAgBAQABPxCNkdpIGaBBpywxySgXzmMmo2R2kgZoEGnLDHJKBfOYya//2Q=="
)


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def ihdr(width, height, depth=8, colour=2, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def raw_rows(width, height, bpp):
    return b"".join(b"\0" + bytes((x * 37 + y) & 255 for x in range(width * bpp))
                    for y in range(height))


SIG = b"\x89PNG\r\n\x1a\n"
IEND = chunk(b"IEND", b"")
ROWS = raw_rows(8, 8, 3)
IDAT = chunk(b"IDAT", zlib.compress(ROWS, 9))
GOOD_PNG = SIG + ihdr(8, 8) + IDAT + IEND


def bad_adler():
    z = bytearray(zlib.compress(ROWS, 9))
    z[-1] ^= 0xFF
    return SIG + ihdr(8, 8) + chunk(b"IDAT", bytes(z)) + IEND


PNG = {
    "png_bad_signature.png": b"\x89PNG\r\n\x1b\n" + GOOD_PNG[8:],
    "png_ihdr_bad_crc.png": SIG + chunk(b"IHDR", GOOD_PNG[16:29], crc=0x12345678) + IDAT + IEND,
    "png_text_bad_crc.png": SIG + ihdr(8, 8) + chunk(b"tEXt", b"Comment\0hi", crc=1) + IDAT + IEND,
    "png_cut_in_idat.png": GOOD_PNG[: len(GOOD_PNG) - 30],
    "png_no_iend.png": GOOD_PNG[:-12],
    "png_no_idat.png": SIG + ihdr(8, 8) + IEND,
    "png_short_image_data.png": SIG + ihdr(8, 8) + chunk(b"IDAT", zlib.compress(ROWS[:40])) + IEND,
    "png_bad_adler.png": bad_adler(),
    "png_garbage_zlib.png": SIG + ihdr(8, 8) + chunk(b"IDAT", b"\x78\x9c" + b"\xff" * 40) + IEND,
    "png_width_40000.png": SIG + ihdr(40000, 1) + IDAT + IEND,
    "png_30000_square.png": SIG + ihdr(30000, 30000) + IDAT + IEND,
    "png_zero_width.png": SIG + ihdr(0, 8) + IDAT + IEND,
    "png_rgb_depth4.png": SIG + ihdr(8, 8, depth=4) + IDAT + IEND,
    "png_colour_type5.png": SIG + ihdr(8, 8, colour=5) + IDAT + IEND,
    "png_indexed_no_plte.png": SIG + ihdr(8, 8, colour=3)
    + chunk(b"IDAT", zlib.compress(raw_rows(8, 8, 1))) + IEND,
    "png_plte_300_entries.png": SIG + ihdr(8, 8, colour=3) + chunk(b"PLTE", bytes(900))
    + chunk(b"IDAT", zlib.compress(raw_rows(8, 8, 1))) + IEND,
    "png_huge_chunk_length.png": SIG + ihdr(8, 8) + b"\x7f\xff\xff\xf0IDAT" + b"\0" * 16,
    # A text chunk claiming 1.7 GB: refused before anything is allocated.
    "png_text_past_end.png": SIG + ihdr(8, 8) + b"\x6a\x00\x00\x00iTXt" + b"Comment\0" * 4,
    "png_interlaced_cut.png": (SIG + ihdr(8, 8, interlace=1)
                               + chunk(b"IDAT", zlib.compress(raw_rows(8, 8, 3)[:50]))),
}


def jpeg_markers(data):
    """Offsets of the markers before the first scan: (marker, offset)."""
    pos, out = 2, []
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker = data[pos + 1]
        out.append((marker, pos))
        if marker == 0xDA:
            break
        pos += 2 + struct.unpack(">H", data[pos + 2:pos + 4])[0]
    return out


def patched(data, marker, offset_in_body, value):
    for m, pos in jpeg_markers(data):
        if m == marker:
            body = bytearray(data)
            body[pos + 4 + offset_in_body:pos + 4 + offset_in_body + len(value)] = value
            return bytes(body)
    raise ValueError("marker not found")


def scan_start(data):
    return [pos for m, pos in jpeg_markers(data) if m == 0xDA][0]


JPEG = {
    "jpeg_start_only.jpg": BASELINE[:3],
    "jpeg_cut_in_header.jpg": BASELINE[:150],
    "jpeg_cut_in_scan.jpg": BASELINE[: len(BASELINE) * 3 // 4],
    "jpeg_no_end_marker.jpg": BASELINE[:-2],
    "jpeg_progressive_cut.jpg": PROGRESSIVE[: len(PROGRESSIVE) * 2 // 3],
    "jpeg_width_40000.jpg": patched(BASELINE, 0xC0, 3, struct.pack(">H", 40000)),
    "jpeg_zero_height.jpg": patched(BASELINE, 0xC0, 1, struct.pack(">H", 0)),
    "jpeg_bad_precision.jpg": patched(BASELINE, 0xC0, 0, b"\x0c"),
    "jpeg_sampling_5x5.jpg": patched(BASELINE, 0xC0, 7, b"\x55"),
    "jpeg_seven_components.jpg": patched(BASELINE, 0xC0, 5, b"\x07"),
    "jpeg_bad_marker_length.jpg": patched(BASELINE, 0xDB, -2, b"\x00\x01"),
    "jpeg_huffman_garbage.jpg": patched(BASELINE, 0xC4, 1, b"\xff" * 16),
    "jpeg_no_scan.jpg": BASELINE[: scan_start(BASELINE)] + b"\xff\xd9",
}


def main():
    os.makedirs(RECOVERABLE_DIR, exist_ok=True)
    for name, data in list(PNG.items()) + list(JPEG.items()):
        folder = RECOVERABLE_DIR if name in RECOVERABLE else HERE
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
