#!/usr/bin/env python3
"""Writes the damaged and odd GIF fixtures (gif_*.gif).

Run from anywhere: python3 tests/data/broken/make_gif.py
Each file is a 2 x 2 GIF (two-entry global table, pixels 1 0 / 1 0) with one
kind of damage or oddity. The GIF reader refuses structural damage (-1: LZW
root sizes outside 2..8, code streams that end early, frames past the side limit or
too large), says 0 for what is not a GIF, and keeps the complete frames of
files that end early or lack the trailer; indexes past the colour table and
frames outside the screen are not damage. Files that load with frames go to
../recoverable, the rest to this folder.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RECOVERABLE_DIR = os.path.join(os.path.dirname(HERE), "recoverable")
# Files whose complete frames are kept.
RECOVERABLE = {
    "gif_no_trailer", "gif_two_frames_no_trailer", "gif_cut_in_second_frame",
    "gif_stray_byte_after_frame", "gif_index_beyond_table", "gif_frame_outside_screen",
}

# Codes clear, 1, 0, 6 (= 1 0) in 3 bits, then the end code in 4 bits.
PIXELS_1010 = b"\x02\x0c\x5c\x00"
# Codes clear, 3, 0, 6: index 3 in a two-entry table.
PIXELS_3030 = b"\x02\x1c\x5c\x00"
# Codes clear, 1, end: the code stream ends before the pixels do.
ENDS_EARLY = b"\x02\x4c\x01\x00"


def screen(version=b"GIF89a"):
    return version + struct.pack("<HHBBB", 2, 2, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"


def frame(data=PIXELS_1010, root=2, left=0, top=0, width=2, height=2):
    return b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0) + bytes([root]) + data


def tiny(**kw):
    return screen() + frame(**kw) + b";"


def files():
    one = screen() + frame()
    two = one + frame()
    yield "gif_lzw_root_0", tiny(root=0)
    yield "gif_lzw_root_1", tiny(root=1)
    yield "gif_lzw_root_9", tiny(root=9)
    yield "gif_lzw_ends_early", tiny(data=ENDS_EARLY)
    yield "gif_cut_in_global_table", tiny()[:16]
    yield "gif_frame_past_32000", tiny(left=32752)
    yield "gif_frame_30000_square", tiny(width=30000, height=30000)
    yield "gif_version_88a", screen(b"GIF88a") + frame() + b";"
    yield "gif_no_trailer", one
    yield "gif_two_frames_no_trailer", two
    yield "gif_cut_in_second_frame", two[:-3]
    yield "gif_stray_byte_after_frame", one + b"\x99"
    yield "gif_index_beyond_table", tiny(data=PIXELS_3030)
    yield "gif_frame_outside_screen", tiny(left=100, top=7)
    yield "gif_empty_frame", tiny(width=0, height=0, data=b"\x00")


def main():
    os.makedirs(RECOVERABLE_DIR, exist_ok=True)
    for name, data in files():
        folder = RECOVERABLE_DIR if name in RECOVERABLE else HERE
        with open(os.path.join(folder, name + ".gif"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
